# Settings written by an earlier run: the opacity never survives a restart, everything else does,
# in the file's key order. A settings file that cannot be read is left alone.

mkdir -p "$QM_DATA"
printf '%s' '{"zeta": [1, 2], "opacity": 0.5, "windowBounds": {"x": 10, "y": 20}, "alwaysOnTop": false, "icloudHost": "www.cloud.test"}' \
  >"$QM_DATA/settings.json"
app_start
wait_for 20 has_main_window || failure "the main window appears"
wait_for 10 grep -q '"opacity": 1.0' "$QM_DATA/settings.json"
expect_eq "opacity 1.0, everything else kept" "$(cat "$QM_DATA/settings.json")" '{
  "opacity": 1.0,
  "alwaysOnTop": false,
  "startMinimised": false,
  "windowBounds": {
    "x": 10,
    "y": 20
  },
  "icloudHost": "www.cloud.test",
  "zeta": [
    1,
    2
  ]
}'
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

# Not valid UTF-8: the program starts on defaults held in memory and leaves the file as it was.
printf '{"opacity": 0.5, "note": "\xff"}' >"$QM_DATA/settings.json"
before=$(sha256sum <"$QM_DATA/settings.json")
: >"$QM_T/stderr.log"
app_start
wait_for 20 has_main_window || failure "the main window appears with an unreadable settings file"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
expect_eq "the unreadable file is untouched" "$(sha256sum <"$QM_DATA/settings.json")" "$before"
expect_eq "one line says why" "$(app_stderr | grep -c '^\[settings\] load: ')" 1
# A change made in that run (the window placed as it opens, for one) is refused with its own line.
expect_eq "nothing else is said of the file but a refused save" \
  "$(app_stderr | grep '^\[settings\] ' | grep -v '^\[settings\] load: ' |
    grep -vc 'could not be read at start: the change is kept for this run only$')" 0
