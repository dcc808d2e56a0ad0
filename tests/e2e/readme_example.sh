#!/usr/bin/env bash
# readme_example.sh README WITH_DEVSERVER DEVSERVER CROWNS SETTINGS: runs the scenario
# example of the README (the first fenced block under "## The scenario language"), as it
# stands there, against a fresh dev server.
set -u
readme=$1; shift
with_devserver=$1; shift
work=$(mktemp -d "${TMPDIR:-/tmp}/crowns-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
awk '/^## The scenario language/ { section = 1; next }
     section && /^## / { exit }
     section && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" >"$work/readme.scn"
[ -s "$work/readme.scn" ] || { echo "no scenario example under \"## The scenario language\" in $readme"; exit 1; }
echo "run readme.scn" >"$work/readme.plan"
"$with_devserver" "$@" "$work/readme.plan"
