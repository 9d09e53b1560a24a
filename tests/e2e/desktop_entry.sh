# The program installed as a package installs it (into a staging folder here) and started from
# its desktop entry the desktop's way: gtk-launch finds the entry by the identifier and starts the
# installed program, whose window carries the class the entry names, so docks group the two; the
# launch-at-login entry that Start Minimised writes starts that installed program.

build=$(dirname "$(dirname "$QM_BIN")")
stage="$QM_T/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null ||
  failure "the build installs into a staging folder"
entry="$stage/usr/share/applications/com.quillmere.app.desktop"
installed="$stage/usr/bin/quillmere"

XDG_DATA_DIRS="$stage/usr/share:/usr/share" PATH="$stage/usr/bin:$PATH" \
  gtk-launch com.quillmere.app 2>>"$QM_T/stderr.log" || failure "gtk-launch com.quillmere.app"
wait_for 20 has_main_window || failure "the main window appears"
QM_PID=$(xdotool getwindowpid "$(main_window)")
expect_eq "the installed program runs" "$(readlink "/proc/$QM_PID/exe")" "$installed"

class=$(xprop -id "$(main_window)" WM_CLASS | sed 's/.*= "[^"]*", "\([^"]*\)"$/\1/')
expect_eq "the window's class is the entry's StartupWMClass" "$class" \
  "$(sed -n 's/^StartupWMClass=//p' "$entry")"

wait_for 20 has_tray || failure "the tray item registers with the panel"
autostart="$XDG_CONFIG_HOME/autostart/com.quillmere.app.desktop"
tray_click "Start Minimised"
wait_for 10 test -f "$autostart" || failure "Start Minimised writes the launch-at-login entry"
expect_eq "the launch-at-login entry starts the installed program" \
  "$(sed -n 's/^Exec=//p' "$autostart")" "\"$installed\""
desktop-file-validate "$autostart" && pass "the launch-at-login entry is a valid desktop entry" ||
  failure "the launch-at-login entry is a valid desktop entry"

tray_click "Quit"
wait_for 20 bash -c "! kill -0 $QM_PID" && pass "Quit ends the installed program" ||
  failure "Quit ends the installed program"
QM_PID=
