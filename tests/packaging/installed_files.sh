#!/usr/bin/env bash
# Installs a build tree into a staging folder as a package would (prefix /usr) and checks what the
# desktop reads there: the desktop entry and the metainfo pass their validators, the icon resolves
# by name in the hicolor theme at every size we draw and as the scalable drawing, and the entry,
# the metainfo and the program agree on name, icon and version.
# Usage: installed_files.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
stage="$build/packaging/installed"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
share="$stage/usr/share"
status=0
fail() { echo "FAIL: $*"; status=1; }

id=com.quillmere.app
entry="$share/applications/$id.desktop"
metainfo="$share/metainfo/$id.metainfo.xml"
[[ -x $stage/usr/bin/quillmere ]] || fail "the program is not installed as usr/bin/quillmere"
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

key() { sed -n "s/^$1=//p" "$entry"; }
[[ $(key Exec) == quillmere ]] || fail "Exec is '$(key Exec)', not the installed program by name"
[[ $(key Icon) == "$id" ]] || fail "Icon is '$(key Icon)', not $id"

# Each PNG must be drawn at its folder's size: a theme picks icons by folder, not by content.
sizes=(16 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do
  png="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png" 2>&1) ||
    got="missing"
  [[ $got == "${size}x${size}" ]] || fail "$png: $got"
done

# The theme's own index comes from the system; the icons from the staging folder.
resolved=$(/usr/bin/python3 - "$share/icons" "$id" "${sizes[@]}" 96 <<'PY' 2>/dev/null
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
theme = Gtk.IconTheme.new()
theme.set_search_path([sys.argv[1], "/usr/share/icons"])
for size in sys.argv[3:]:
    info = theme.lookup_icon(sys.argv[2], int(size), 0)
    print(size, info.get_filename() if info else "unresolved")
PY
)
for size in "${sizes[@]}"; do
  grep -qxF "$size $share/icons/hicolor/${size}x${size}/apps/$id.png" <<<"$resolved" ||
    fail "the icon $id does not resolve at $size: $(grep "^$size " <<<"$resolved")"
done
grep -qxF "96 $share/icons/hicolor/scalable/apps/$id.svg" <<<"$resolved" ||
  fail "a size we do not draw does not come from the scalable icon: $(grep '^96 ' <<<"$resolved")"

version=$("$stage/usr/bin/quillmere" --version | sed -n 's/^Quillmere //p')
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[[ $newest == "$version" ]] || fail "the newest release listed is '$newest', the program is '$version'"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"

[[ $status -eq 0 ]] && echo "installed files: all checks passed"
exit "$status"
