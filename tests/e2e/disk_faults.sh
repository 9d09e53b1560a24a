# The data folder on a small file system of its own, filled up, then made read-only, and at the next
# start a file where the folder should be. Every failed write of settings.json or cookies.json is
# logged, each file keeps its last whole contents with no temporary file left beside it, the
# program runs on, and once the disk is back the next save writes.

if ((EUID != 0)); then
  e2e_skip "the disk drills mount file systems, which needs root"
fi

unmount_data() { while mountpoint -q "$QM_DATA"; do umount -l "$QM_DATA" || break; done; }
trap unmount_data EXIT

e2e_start_secret_store

# Fills the file system up; run again before each write that must fail, since the web view may
# have given some space back.
fill_disk() { cat /dev/zero >>"$QM_DATA/filler" 2>/dev/null; }
strays() { find "$QM_DATA" -maxdepth 1 -name '*tmp*' -printf '%f\n'; }
settings_say() {  # settings_say <true|false>: what settings.json holds for startMinimised
  [[ $(sed -n 's/^  "startMinimised": \([a-z]*\).*/\1/p' "$QM_DATA/settings.json") == "$1" ]]
}

mkdir -p "$QM_DATA"
mount -t tmpfs -o size=24m,mode=0700 tmpfs "$QM_DATA"

# The engine says so itself when the data folder it keeps its cookie database in cannot be made.
QM_STDERR_ALLOWED="libsoup-WARNING .*: Can't open .*/cookies.sqlite"
app_start
expect_page "the web app loads from a data folder on its own file system" 20 \
  $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1 || failure "the sign-in is saved"
wait_for 20 has_tray || failure "the tray item registers with the panel"

# --- Full disk.
settings_before=$(cat "$QM_DATA/settings.json")
cookies_before=$(sha256sum <"$QM_DATA/cookies.json")
fill_disk
tray_click "Start Minimised"
check "full disk: the settings write is logged" wait_for 10 \
  logged '^\[settings\] save: write tmp: .*settings\.json\.tmp: No space left on device$'
fill_disk
set_cookie probe full-disk
check "full disk: the cookie write is logged" wait_for 12 \
  logged '^\[cookies\] poll: write tmp: No space left on device$'
expect_eq "full disk: settings.json keeps its last whole contents" \
  "$(cat "$QM_DATA/settings.json")" "$settings_before"
expect_eq "full disk: cookies.json keeps its last whole contents" \
  "$(sha256sum <"$QM_DATA/cookies.json")" "$cookies_before"
expect_eq "full disk: no temporary file is left behind" "$(strays)" ""
check "full disk: the program runs on" runs_on

rm -f "$QM_DATA/filler"
check "space back: the cookie reaches cookies.json within the save period" \
  wait_for 8 has_stored probe full-disk
has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1 && pass "space back: the sign-in is kept" ||
  failure "space back: the sign-in is kept"
tray_click "Start Minimised"
tray_click "Start Minimised"
check "space back: the settings are written again" wait_for 5 settings_say true

# --- Read-only data folder: a read-only view of it over it (root writes through any mode).
settings_before=$(cat "$QM_DATA/settings.json")
cookies_before=$(sha256sum <"$QM_DATA/cookies.json")
: >"$QM_T/stderr.log"
mount --bind "$QM_DATA" "$QM_DATA"
mount -o remount,bind,ro "$QM_DATA"
tray_click "Start Minimised"
check "read-only: the settings write is logged" wait_for 10 \
  logged '^\[settings\] save: write tmp: .*settings\.json\.tmp: Read-only file system$'
set_cookie probe read-only
check "read-only: the cookie write is logged" wait_for 12 \
  logged '^\[cookies\] poll: write tmp: Read-only file system$'
expect_eq "read-only: settings.json is as it was" "$(cat "$QM_DATA/settings.json")" \
  "$settings_before"
expect_eq "read-only: cookies.json is as it was" "$(sha256sum <"$QM_DATA/cookies.json")" \
  "$cookies_before"
check "read-only: the program runs on" runs_on

umount "$QM_DATA"
check "writable again: the cookie reaches cookies.json within the save period" \
  wait_for 8 has_stored probe read-only
# The file says true and the run false: one click gives true again, the next writes false.
tray_click "Start Minimised"
tray_click "Start Minimised"
check "writable again: the settings are written" wait_for 5 settings_say false
expect_eq "no temporary file is left behind" "$(strays)" ""

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
unmount_data

# --- A file where the data folder should be.
rm -rf "$QM_DATA"
printf 'not a folder\n' >"$QM_DATA"
: >"$QM_T/stderr.log"
app_start
expect_page "a file in place of the data folder: the web app loads" 20 \
  $'Cloud Notes\thttp://www.cloud.test/notes/'
check "the settings write is logged" wait_for 5 logged '^\[settings\] save: mkdir: '
service_push go=/signin
check "the sign-in's save is logged" wait_for 30 \
  logged '^\[cookies\] save on auth: mkdir: .*Not a directory'
wait_for 20 has_tray || failure "the tray item registers with the panel"
check "a file in place of the data folder: the program runs on" runs_on
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
expect_eq "the file is untouched" "$(cat "$QM_DATA")" "not a folder"
