# "--version" and "--help" answer on standard output and end with 0 without a window, even while
# an instance runs with its window hidden: that window stays hidden, as no hand-over happens.
# A plain second start, by contrast, brings it forward.

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
map_state() { xwininfo -id "$(main_window)" | sed -n 's/.*Map State: //p'; }
shown() { [[ $(map_state) == IsViewable ]]; }

# No display at all: nothing of the window is even tried.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$QM_BIN" --version 2>"$QM_T/alone.err") && code=0 || code=$?
expect_eq "--version without a display ends with 0" "$code" 0
expect_eq "--version prints the product and version" "$out" "Quillmere 2.0.6"
expect_eq "--version writes nothing to standard error" "$(cat "$QM_T/alone.err")" ""

app_start --start-minimised
wait_for 20 has_main_window || failure "the main window exists"
expect_page "the web app loads" 30 "$notes"
sleep 2.5  # past the start-up retries
expect_eq "the window starts hidden" "$(map_state)" IsUnMapped

for switch in --version --help; do
  out=$("$QM_BIN" "$switch" 2>"$QM_T/second.err") && code=0 || code=$?
  expect_eq "$switch beside a running instance ends with 0" "$code" 0
  expect_eq "$switch writes nothing to standard error" "$(cat "$QM_T/second.err")" ""
  if [[ $switch == --version ]]; then
    expect_eq "--version prints the product and version" "$out" "Quillmere 2.0.6"
  else
    for line in --start-minimised --help --version; do
      grep -q -- "^  $line " <<<"$out" && pass "--help explains $line" ||
        failure "--help explains $line"$'\n'"$out"
    done
  fi
done
wait_for 4 shown && failure "the running window stays hidden" || pass "the running window stays hidden"
expect_page "the running window still shows the web app" 5 "$notes"

# The same check notices a hand-over: an ordinary second start shows the window.
"$QM_BIN" 2>>"$QM_T/stderr.log" && code=0 || code=$?
expect_eq "a plain second start hands over and ends with 0" "$code" 0
wait_for 10 shown && pass "the hand-over shows the window" || failure "the hand-over shows the window"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
