#!/usr/bin/env bash
# Configuring for a backend this tree cannot build stops with the list of those it can: a typo, and
# a known platform whose folder does not exist yet. Without the check both configured a tree that
# builds no program.
# Usage: backend_choice.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

for backend in winn32 win32 sim; do
  if cmake -S "$src" -B "$tmp/$backend" -G Ninja "-DQUILLMERE_BACKEND=$backend" \
    >"$tmp/$backend.log" 2>&1; then
    fail "$backend configured"
    continue
  fi
  # CMake wraps its messages: compare with the lines joined.
  said=$(tr -s ' \n' '  ' <"$tmp/$backend.log")
  grep -q "QUILLMERE_BACKEND \"$backend\" is not a backend" <<<"$said" ||
    { fail "$backend: the error does not name it"; cat "$tmp/$backend.log"; }
  grep -q "the backends are: gtk, none" <<<"$said" ||
    { fail "$backend: the error does not list the backends"; cat "$tmp/$backend.log"; }
done
exit $status
