# Spell checking in text fields: a misspelt word typed into a field gets the engine's red
# underline; correctly spelt words get none.
app_start
wait_for 30 has_main_window || failure "the main window exists"
win=$(main_window)
wait_for 30 bash -c "xwininfo -id $win | grep -q IsViewable" || failure "the window shows"
wait_for 30 grep -q "GET http://www.cloud.test/notes/" "$QM_T/requests.log" || failure "the web app loads"
service_push "go=/spelling/"
wait_for 30 grep -q "/spelling/fields?" "$QM_T/requests.log" || failure "the fields are placed"
# field <name>: "x y width height" of that field in the page.
field() { sed -n "s|.*/spelling/fields?.*$1=\([0-9,-]*\).*|\1|p" "$QM_T/requests.log" | tail -n 1 | tr ',' ' '; }
read -ra wrong < <(field wrong)
read -ra right < <(field right)
read -ra g < <(xdotool getwindowgeometry --shell "$win" | sed -n 's/^[XY]=//p' | tr '\n' ' ')

type_into() {
  xdotool mousemove "$((g[0] + $1 + 20))" "$((g[1] + $2 + 20))" click 1
  sleep 0.3
  xdotool type --delay 40 "$3"
}
type_into "${wrong[0]}" "${wrong[1]}" "Thiss sentense is wrng "
type_into "${right[0]}" "${right[1]}" "This sentence is right "

# red <x> <y> <width> <height>: how many clearly red pixels that part of the window holds.
red() {
  import -window "$win" "$QM_T/shot.png" 2>/dev/null
  convert "$QM_T/shot.png" -crop "$3x$4+$1+$2" +repage \
    -fx '(r > 0.6 && g < 0.35 && b < 0.35) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:
}
underlined() { (($(red "${wrong[@]}") >= 20)); }
check "the misspelt words are underlined in red" wait_for 20 underlined
cp "$QM_T/shot.png" "$QM_T/spelling.png"
expect_eq "the correctly spelt words are not" "$(red "${right[@]}")" 0
app_stop
