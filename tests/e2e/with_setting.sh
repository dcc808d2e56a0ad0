#!/usr/bin/env bash
# with_setting.sh SETTINGS KEY VALUE -- COMMAND...: runs COMMAND --config FILE, where FILE
# is a copy of SETTINGS with its line "KEY = ..." replaced by "KEY = VALUE"; exits as it does.
set -u
settings=$1; key=$2; value=$3; shift 4
work=$(mktemp -d "${TMPDIR:-/tmp}/crowns-setting.XXXXXX")
trap 'rm -rf "$work"' EXIT
grep -q "^$key = " "$settings" || { echo "no line \"$key = ...\" in $settings"; exit 99; }
awk -v k="$key" -v v="$value" 'index($0, k " = ") == 1 { print k " = " v; next } { print }' "$settings" >"$work/settings.toml"
"$@" --config "$work/settings.toml"
