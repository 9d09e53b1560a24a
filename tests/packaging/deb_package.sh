#!/usr/bin/env bash
# Builds the .deb with scripts/package from a build tree and checks the package: lintian finds no
# error, it holds the program and its desktop integration under /usr and nothing else, the
# packaged program carries the DEB installer-kind marker and runs, and its dependencies were
# found (the web engine's library among them, and those the updater loads at run time).
# Usage: deb_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
out="$build/packaging/deb"
rm -rf "$out"
deb=$("$source_dir/scripts/package" --build-dir "$build" --out "$out" | tail -1)
status=0
fail() { echo "FAIL: $*"; status=1; }

version=$("$build/app/quillmere" --version | sed -n 's/^Quillmere //p')
[[ $deb == "$out/quillmere_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "the package is '$deb'"

# Errors fail; warnings are shown for the record.
lint_status=0
lint=$(lintian --fail-on error --no-tag-display-limit "$deb" 2>&1) || lint_status=$?
grep -v 'root privileges' <<<"$lint" || true
[[ $lint_status -eq 0 ]] || fail "lintian reports errors"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
id=com.quillmere.app
for path in usr/bin/quillmere usr/share/applications/$id.desktop \
  usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
  usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256,512x512}/apps/$id.png \
  usr/share/man/man1/quillmere.1.gz usr/share/doc/quillmere/copyright \
  usr/share/doc/quillmere/changelog.gz; do
  grep -qxF "./$path" <<<"$contents" || fail "the package lacks /$path"
done
outside=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" || true)
[[ -z $outside ]] || fail "the package puts files outside /usr: $outside"

unpacked="$out/unpacked"
dpkg-deb -x "$deb" "$unpacked"
markers=$(grep -aoE '__QMERE_BUNDLE_TYPE_VAR_[A-Z]{3}' "$unpacked/usr/bin/quillmere" || true)
[[ $markers == __QMERE_BUNDLE_TYPE_VAR_DEB ]] ||
  fail "the packaged program's installer-kind markers: '${markers//$'\n'/ }', not one DEB"
[[ $("$unpacked/usr/bin/quillmere" --version) == "Quillmere $version" ]] ||
  fail "the packaged program does not run"

depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsodium23 libcurl4 libzip4; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb --field "$deb" Version) == "$version" ]] || fail "the package's version is not $version"

[[ $status -eq 0 ]] && echo "deb package: all checks passed"
exit "$status"
