# Helpers for end-to-end scenarios; sourced inside the scenario's X server and D-Bus session.
# Environment from run-scenario: QM_BIN (the program), QM_T (scratch folder), QM_DATA (the
# program's per-user data folder).

QM_FAILED=0
QM_PID=

pass() { echo "  ok: $1"; }
failure() {
  echo "  FAILED: $1"
  QM_FAILED=$((QM_FAILED + 1))
}

# e2e_skip <why>: the scenario cannot run here; ctest reports it as skipped, not passed.
QM_SKIP_CODE=77
e2e_skip() {
  echo "  skipped: $1"
  exit "$QM_SKIP_CODE"
}

# expect_eq <what> <actual> <expected>
expect_eq() {
  if [[ "$2" == "$3" ]]; then
    pass "$1"
  else
    failure "$1"$'\n'"    expected: $(printf '%q' "$3")"$'\n'"    actual:   $(printf '%q' "$2")"
  fi
}

# check <what> <command...>: passes or fails <what> on the command's outcome.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else failure "$what"; fi
}

# wait_for <seconds> <command...>: true once the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# app_start [args...]: starts the program, its standard error into $QM_T/stderr.log.
app_start() {
  "$QM_BIN" "$@" 2>>"$QM_T/stderr.log" &
  QM_PID=$!
}

# The X window of the program's main window (mapped or not). xdotool matches names without
# regard to case, and GTK's hidden leader window is named after the program; so may be a tray
# icon's own window, on a desktop without a tray host. A search can come back empty while the web
# engine creates and destroys windows of its own, so it is tried again.
main_window() {
  local id attempt
  for attempt in 1 2 3 4 5; do
    for id in $(xdotool search --name '^Quillmere$' 2>/dev/null); do
      [[ $(xdotool getwindowname "$id" 2>/dev/null) == Quillmere ]] || continue
      xprop -id "$id" WM_CLASS 2>/dev/null | grep -q main-tray && continue
      echo "$id" && return
    done
    sleep 0.05
  done
}
has_main_window() { [[ -n $(main_window) ]]; }

# descendants <pid>: the process ids below that process, one per line.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# alive <pid>: running, and not merely waiting to be reaped (a zombie still answers kill -0).
alive() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == [^Z]* ]]; }

# end_processes <pid...>: waits up to 5 seconds for them to end, then kills what is left.
end_processes() {
  local pid waited=0
  for pid in "$@"; do
    while alive "$pid" && ((waited < 50)); do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$pid" 2>/dev/null
  done
  return 0
}

# app_stop [signal]: ends the program; its exit code lands in QM_CODE.
# A program that has not ended 20 seconds after the signal is killed, so a hang fails the scenario
# instead of stalling it.
app_stop() {
  QM_CODE=0
  local engine
  engine=$(descendants "$QM_PID")
  kill -"${1:-TERM}" "$QM_PID" 2>/dev/null
  local waited=0
  while alive "$QM_PID" && ((waited < 200)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$QM_PID" 2>/dev/null
  wait "$QM_PID" || QM_CODE=$?
  QM_PID=
  # The engine's processes outlive the program for a moment and may still write into its
  # folders, which a scenario is about to inspect or delete.
  end_processes $engine
  # Before a scenario may clear the log for its next start.
  check_no_cookie_value_logged quiet
}

# The pages the program's web views show, one "title<TAB>url" line each.
web_pages() {
  curl -s --noproxy '*' "http://$QM_INSPECTOR/" |
    grep -o '<div class="targetname">[^<]*</div><div class="targeturl">[^<]*</div>' |
    sed -E 's|<div class="targetname">([^<]*)</div><div class="targeturl">([^<]*)</div>|\1\t\2|'
}

export -f web_pages

# expect_page <what> <seconds> <title<TAB>url>: a web view comes to show that page.
expect_page() {
  if wait_for "$2" bash -c 'web_pages | grep -qxF "$1"' _ "$3"; then
    pass "$1"
  else
    failure "$1"$'\n'"    pages: $(web_pages | tr '\t\n' ' ;')"
  fi
}

# Program output other than the lines a scenario expects.
app_stderr() { cat "$QM_T/stderr.log" 2>/dev/null; }
# logged <extended regex>: the program's standard error has a matching line.
logged() { app_stderr | grep -qE "$1"; }
# runs_on: the program is alive and its tray item still answers.
runs_on() { kill -0 "$QM_PID" 2>/dev/null && tray_items >/dev/null; }

# The desktop's services on the scenario's session bus: a tray watcher and a notification server.
# Options go to fake_desktop.py ("--no-tray-watcher": a desktop without a tray).
e2e_start_desktop() {
  rm -f "$QM_T/desktop.ready"
  /usr/bin/python3 "$(dirname "$QM_LIB")/fake_desktop.py" --tray-log "$QM_T/tray.log" \
    --notification-log "$QM_T/notifications.log" --ready-file "$QM_T/desktop.ready" "$@" &
  QM_DESKTOP_PID=$!
  wait_for 10 test -f "$QM_T/desktop.ready" || failure "the fake desktop services start"
}
# e2e_restart_desktop [options]: the desktop's services start again, with these options.
e2e_restart_desktop() {
  kill "$QM_DESKTOP_PID" 2>/dev/null
  end_processes "$QM_DESKTOP_PID"
  e2e_start_desktop "$@"
}

# The tray menu as a panel sees it: one line per item ("---" for separators).
tray_items() { /usr/bin/python3 "$(dirname "$QM_LIB")/tray.py" "$QM_T/tray.log" items; }
has_tray() { [[ -s $QM_T/tray.log ]] && tray_items >/dev/null 2>&1; }
# tray_click <label> [<ms> <label>...]: clicks that item, and each next one that much later.
tray_click() { /usr/bin/python3 "$(dirname "$QM_LIB")/tray.py" "$QM_T/tray.log" click "$@"; }
# A left click on the tray icon, as a panel reports it; the item's properties, "name value" lines.
tray_activate() { /usr/bin/python3 "$(dirname "$QM_LIB")/tray.py" "$QM_T/tray.log" activate; }
tray_properties() { /usr/bin/python3 "$(dirname "$QM_LIB")/tray.py" "$QM_T/tray.log" properties; }

# Notifications shown so far, one JSON line each.
notifications() { cat "$QM_T/notifications.log" 2>/dev/null; }

# The desktop's secret store: gnome-keyring on the scenario's session bus, unlocked (the newline
# is its empty password).
e2e_start_secret_store() {
  eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" >/dev/null
}

# The program's cookie file as JSON text, opened as the program opens it.
cookie_file() { /usr/bin/python3 "$(dirname "$QM_LIB")/cookie_file.py" "$QM_DATA"; }

# stored_value <name>: the value of that cookie in cookies.json; has_stored <name> <value>.
stored_value() {
  cookie_file 2>/dev/null | /usr/bin/python3 -c '
import json, sys
print("".join(c["value"] for c in json.load(sys.stdin) if c["name"] == sys.argv[1]))' "$1"
}
has_stored() { [[ $(stored_value "$1") == "$2" ]]; }

# check_no_cookie_value_logged [quiet]: the program's standard error holds none of the cookie
# values the fake service ever set. Values under 6 bytes are left out: too common to tell.
# Reported once; "quiet" says nothing when all is well.
QM_VALUE_LEAK=
check_no_cookie_value_logged() {
  [[ -z $QM_VALUE_LEAK ]] || return 0
  local found=
  if [[ -s $QM_T/cookie-values.log && -s $QM_T/stderr.log ]]; then
    found=$(LC_ALL=C awk 'length >= 6' "$QM_T/cookie-values.log" | LC_ALL=C sort -u |
      LC_ALL=C grep -aoF -f - "$QM_T/stderr.log" | LC_ALL=C sort -u | head -n 3)
  fi
  if [[ -n $found ]]; then
    QM_VALUE_LEAK=1
    failure "no cookie value in the program's log"$'\n'"    found: $(printf '%q' "$found")"
  elif [[ ${1:-} != quiet ]]; then
    pass "no cookie value in the program's log"
  fi
}

# check_quiet_stderr: the program and its engine processes wrote nothing to standard error but
# the program's own log lines ("[area] ..."): no toolkit criticals, no engine debug output. The
# engine's complaints about the harness's own inspector server are not the program's; a scenario
# that provokes a fault sets QM_STDERR_ALLOWED to a pattern of the lines that fault brings.
QM_STDERR_ALLOWED=
check_quiet_stderr() {
  local noise
  noise=$(grep -avE -e '^\[[a-z0-9_-]*\] ' -e '^$' -e 'RemoteInspector failed to connect' \
    ${QM_STDERR_ALLOWED:+-e "$QM_STDERR_ALLOWED"} "$QM_T/stderr.log" 2>/dev/null | head -n 5)
  if [[ -n $noise ]]; then
    failure "nothing on standard error but the program's log lines"$'\n'"    found: $noise"
  fi
}

e2e_finish() {
  if [[ -n $QM_PID ]]; then
    local engine
    engine=$(descendants "$QM_PID")
    kill -KILL "$QM_PID" $engine 2>/dev/null
  fi
  check_no_cookie_value_logged
  check_quiet_stderr
  if ((QM_FAILED > 0)); then
    echo "--- program standard error:"
    app_stderr
    exit 1
  fi
}

# set_cookie <name> <value>: the notes page fetches a response that sets the cookie, so no page
# load (and no save after one) follows: only the periodic save can notice it.
set_cookie() {
  service_push "fetch=$(/usr/bin/python3 -c '
import sys, urllib.parse
cookie = sys.argv[1] + "=" + sys.argv[2] + "; Domain=cloud.test; Path=/; Max-Age=86400"
print(urllib.parse.quote("/set-cookies?c=" + urllib.parse.quote(cookie, safe=""), safe=""))' "$1" "$2")"
}

# service_push key=value...: queues an action for the notes page of the fake service.
service_push() {
  local query
  query=$(IFS='&'; echo "$*")
  curl -s --noproxy '*' "http://127.0.0.1:$(cat "$QM_T/port")/__control/push?$query" >/dev/null
}

# release_publish version=<version> package=signed|tampered: makes that the latest release of the
# test build's release server (until then it has none).
release_publish() {
  local query
  query=$(IFS='&'; echo "$*")
  curl -s --noproxy '*' "http://127.0.0.1:$(cat "$QM_T/port")/__control/release?$query" >/dev/null
}

# print_dialog: the X window of the shown print dialog.
print_dialog() {
  local id
  for id in $(xdotool search --name '^Print$' 2>/dev/null); do
    [[ $(xwininfo -id "$id" | sed -n 's/.*Map State: //p') == IsViewable ]] && echo "$id" && return
  done
  return 1
}

# message_box <title>: the X window of an open message box with exactly that title.
message_box() {
  local id
  for id in $(xdotool search --name "$1" 2>/dev/null); do
    [[ $(xdotool getwindowname "$id") == "$1" ]] && echo "$id" && return
  done
  return 1
}

# Starts openbox and waits until it manages the screen; its pid is left in wm_pid.
start_window_manager() {
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    failure "the window manager runs"
}

# A stand-in browser: the desktop's default handler for web links, which notes each URL it gets
# in $QM_T/browser.log.
stand_in_browser() {
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$QM_T/browser" <<EOF
#!/bin/sh
echo "\$1" >>"$QM_T/browser.log"
EOF
  chmod +x "$QM_T/browser"
  cat >"$XDG_DATA_HOME/applications/test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test Browser
Exec=$QM_T/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
EOF
  printf '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"
}

# A stand-in software installer: the desktop's default application for Debian packages, found the
# way the program finds it (a desktop entry and mimeapps.list). It keeps what it is given in
# $QM_T/handed-over and notes the path in $QM_T/handed-over.path.
stand_in_package_handler() {
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$QM_T/package-handler" <<EOF
#!/bin/sh
echo "\$1" >"$QM_T/handed-over.path" && cp "\$1" "$QM_T/handed-over.part" &&
  mv "$QM_T/handed-over.part" "$QM_T/handed-over"
EOF
  chmod +x "$QM_T/package-handler"
  cat >"$XDG_DATA_HOME/applications/test-package-handler.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test Software Installer
Exec=$QM_T/package-handler %f
MimeType=application/vnd.debian.binary-package;
EOF
  [[ -f $XDG_CONFIG_HOME/mimeapps.list ]] ||
    printf '[Default Applications]\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  echo 'application/vnd.debian.binary-package=test-package-handler.desktop' \
    >>"$XDG_CONFIG_HOME/mimeapps.list"
}

# e2e_test_authority <folder>: a test certificate authority made for the run (ca.pem, ca.key) and
# a certificate it signs for every test host (host.pem, host.key); bundle.crt is the system's CA
# bundle with the test authority added.
e2e_test_authority() {
  mkdir -p "$1"
  (
    cd "$1" || exit 1
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -days 2 -subj "/CN=Quillmere test authority" \
      -keyout ca.key -out ca.pem 2>/dev/null &&
      openssl req "${ec[@]}" -subj "/CN=cloud.test" -keyout host.key -out host.csr 2>/dev/null &&
      printf '%s\n' "subjectAltName=DNS:cloud.test,DNS:*.cloud.test,DNS:cloud.test.cn,DNS:*.cloud.test.cn,DNS:vendor.test,DNS:*.vendor.test,DNS:elsewhere.test,DNS:*.elsewhere.test" \
        "basicConstraints=CA:FALSE" "extendedKeyUsage=serverAuth" >host.ext &&
      openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile host.ext -out host.pem 2>/dev/null &&
      cat /etc/ssl/certs/ca-certificates.crt ca.pem >bundle.crt
  ) || failure "the test authority and its certificate are made"
}

# e2e_serve_https: the fake service answers https as well (the web view's https_proxy), with a
# certificate from a test authority that only the program trusts: from now on QM_BIN starts it in
# a mount namespace of its own, whose system CA bundle also holds the test authority. Root only.
e2e_serve_https() {
  [[ $(id -u) -eq 0 ]] || e2e_skip "trusting a test authority takes a mount namespace (root)"
  local tls=$QM_T/tls
  e2e_test_authority "$tls"
  /usr/bin/python3 "$(dirname "$QM_LIB")/tls_front.py" --cert "$tls/host.pem" --key "$tls/host.key" \
    --service-port "$(cat "$QM_T/port")" --port-file "$tls/port" --parent $$ &
  wait_for 10 test -s "$tls/port" || failure "the fake service answers https"
  export https_proxy="http://127.0.0.1:$(cat "$tls/port")"
  cat >"$QM_T/trusting-quillmere" <<EOS
#!/bin/sh
exec unshare --mount --propagation private sh -c 'mount --bind "\$0" /etc/ssl/certs/ca-certificates.crt && exec "\$@"' "$tls/bundle.crt" "$QM_BIN" "\$@"
EOS
  chmod +x "$QM_T/trusting-quillmere"
  QM_BIN=$QM_T/trusting-quillmere
}
