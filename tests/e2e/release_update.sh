# A release and an update as a user meets them: scripts/release makes release 2.0.7 with the
# test key, a local https server with a test authority serves it where the program's update
# endpoint points, and the program at its own version, installed from its .deb in /usr, checks,
# downloads, verifies, installs the release through PackageKit (a stand-in on a bus of the
# scenario's own, which runs dpkg for real) and restarts as 2.0.7. The package is removed on
# every way out, and nothing of it is left under /usr. Root only.

[[ $(id -u) -eq 0 ]] || e2e_skip "installing a package in /usr takes root"
for tool in cmake dpkg dpkg-deb dpkg-shlibdeps minisign openssl; do
  command -v "$tool" >/dev/null || e2e_skip "$tool is not installed"
done
installed() { dpkg-query -W quillmere >/dev/null 2>&1; }
# run_dpkg <arguments>: dpkg, waiting while apt or dpkg is busy elsewhere on the machine.
run_dpkg() {
  local attempt
  for attempt in $(seq 300); do
    dpkg "$@" >>"$QM_T/dpkg.log" 2>"$QM_T/dpkg.err" && return
    grep -q lock "$QM_T/dpkg.err" || break
    sleep 1
  done
  cat "$QM_T/dpkg.err" >>"$QM_T/dpkg.log"
  return 1
}
# /usr is the machine's: another run of this scenario (another checkout's) waits for this one.
exec {usr_lock}>/tmp/quillmere-release-update.lock
flock -w 1500 "$usr_lock" || e2e_skip "another run of this scenario holds /usr"
installed && e2e_skip "a quillmere package is already installed here"

here=$(dirname "$QM_LIB")
root=$(cd "$here/../.." && pwd)
new_version=2.0.7

# Every way out: the program, then the package, then the servers.
release_update_cleanup() {
  if ((QM_FAILED > 0)); then
    echo "--- PackageKit stand-in:" && cat "$QM_T/packagekit.log" 2>/dev/null
    echo "--- dpkg:" && cat "$QM_T/dpkg.log" 2>/dev/null
  fi
  if [[ -n $QM_PID ]]; then
    kill -KILL "$QM_PID" $(descendants "$QM_PID") 2>/dev/null
  fi
  installed && run_dpkg --purge quillmere
  kill $servers 2>/dev/null
}
servers=
trap release_update_cleanup EXIT
trap 'exit 1' TERM INT HUP

# The program's two Release trees: its own version, and 2.0.7 (the version overridden in the build).
if ! "$here/release-trees" "${QUILLMERE_JOBS:-$(nproc)}" >"$QM_T/trees" 2>"$QM_T/build.log"; then
  tail -n 30 "$QM_T/build.log"
  failure "the Release trees build"
  return
fi
old_tree=$(sed -n 1p "$QM_T/trees")
new_tree=$(sed -n 2p "$QM_T/trees")
old_deb=$("$root/scripts/package" --build-dir "$old_tree" --out "$QM_T/old" 2>>"$QM_T/build.log" | tail -1)
old_version=$(dpkg-deb --field "$old_deb" Version 2>/dev/null)
check "the program's own version is older than the release" \
  dpkg --compare-versions "$old_version" lt "$new_version"

# The release, published as a release host lays it out.
site=$QM_T/site
mkdir -p "$site/releases/latest/download" "$site/releases/download/v$new_version"
if ! "$root/scripts/release" --key "$here/keys/test-update.TEST-ONLY.key" --build-dir "$new_tree" \
  --out "$QM_T/release" --notes "Release $new_version" >"$QM_T/released" 2>>"$QM_T/build.log"; then
  tail -n 30 "$QM_T/build.log"
  failure "scripts/release makes the release"
  return
fi
new_deb=$(grep '\.deb$' "$QM_T/released")
cp "$QM_T/release/latest.json" "$site/releases/latest/download/"
cp "$new_deb" "$new_deb.minisig" "$site/releases/download/v$new_version/"
expect_eq "the manifest names the package where it is published" \
  "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["platforms"][sys.argv[2]]["url"])' \
    "$QM_T/release/latest.json" "linux-$(uname -m)-deb")" \
  "https://releases.cloud.test/releases/download/v$new_version/$(basename "$new_deb")"

# The release host: a plain file server behind the TLS front, whose certificate the test authority
# signs; the updater reaches it as its https proxy and trusts the authority through CURL_CA_BUNDLE.
e2e_test_authority "$QM_T/tls"
/usr/bin/python3 - "$site" "$QM_T/site.port" <<'PY' 2>"$QM_T/site.log" &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
servers="$servers $!"
wait_for 10 test -s "$QM_T/site.port" || failure "the release host starts"
/usr/bin/python3 "$here/tls_front.py" --cert "$QM_T/tls/host.pem" --key "$QM_T/tls/host.key" \
  --service-port "$(cat "$QM_T/site.port")" --port-file "$QM_T/tls/port" --parent $$ &
servers="$servers $!"
wait_for 10 test -s "$QM_T/tls/port" || failure "the release host answers https"
export https_proxy="http://127.0.0.1:$(cat "$QM_T/tls/port")" CURL_CA_BUNDLE=$QM_T/tls/ca.pem

# PackageKit on a system bus of the scenario's own.
dbus-daemon --session --nofork --print-address=3 3>"$QM_T/system-bus.address" &
servers="$servers $!"
wait_for 10 test -s "$QM_T/system-bus.address" || failure "the stand-in system bus starts"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$QM_T/system-bus.address")
echo dpkg >"$QM_T/packagekit.mode"
/usr/bin/python3 "$here/fake_packagekit.py" --address "$DBUS_SYSTEM_BUS_ADDRESS" \
  --log "$QM_T/packagekit.log" --mode "$QM_T/packagekit.mode" --received "$QM_T/installed" \
  --ready-file "$QM_T/packagekit.ready" &
servers="$servers $!"
wait_for 10 test -f "$QM_T/packagekit.ready" || failure "the stand-in PackageKit starts"

# What the packages put under /usr that was not there before, to be gone at the end.
for deb in "$old_deb" "$new_deb"; do dpkg-deb --contents "$deb"; done |
  awk '{print $6}' | sed -E 's|^\.||; s|/$||; s| -> .*||' | grep '^/usr/' | sort -u |
  while read -r path; do [[ -e $path || -L $path ]] || echo "$path"; done >"$QM_T/new-paths"

run_dpkg -i "$old_deb"
check "the program's package installs" installed
expect_eq "the installed program is $old_version" "$(/usr/bin/quillmere --version)" \
  "Quillmere $old_version"

QM_BIN=/usr/bin/quillmere
app_start --start-minimised
pid=$QM_PID
wait_for 30 has_tray || failure "the tray item registers with the panel"
tray_says() { tray_items 2>/dev/null | grep -qx "Version $1 disabled"; }
check "the tray says the version before the update" wait_for 10 tray_says "$old_version"
announced() { grep -qF "\"title\": \"Quillmere $new_version is available\"" "$QM_T/notifications.log"; }
check "the silent check at start finds the release over https and announces it" wait_for 60 announced
check "the silent check leaves the program running" runs_on

tray_click "Check for Updates"
check "PackageKit installs the verified release" \
  wait_for 120 grep -qx "dpkg -i: exit 0" "$QM_T/packagekit.log"
check "the program restarts" wait_for 30 logged "^\[updater\] installed ${new_version//./\\.}, restarting$"
check "the restarted program registers its tray item again" \
  wait_for 60 bash -c '[[ $(wc -l <"$1") -ge 2 ]]' _ "$QM_T/tray.log"
check "the tray of the running program says Version $new_version" \
  wait_for 30 tray_says "$new_version"
expect_eq "it is the same process, with the same arguments" \
  "$(tr '\0' ' ' </proc/$pid/cmdline)" "/usr/bin/quillmere --start-minimised "
expect_eq "the installed program is $new_version" "$(/usr/bin/quillmere --version)" \
  "Quillmere $new_version"
expect_eq "the package in /usr is the release" "$(dpkg-query -W -f '${Version}' quillmere)" \
  "$new_version"
check "the restarted program runs" runs_on
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

run_dpkg --purge quillmere
! installed && pass "the package is removed" || failure "the package is removed"
left=$(while read -r path; do [[ -e $path || -L $path ]] && echo "$path"; done <"$QM_T/new-paths")
expect_eq "nothing of the package is left under /usr" "$left" ""
