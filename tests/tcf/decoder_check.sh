#!/usr/bin/env bash
# The consent stand-in's TC strings read back by the IAB's own decoder (@iabtcf/core, which
# `scripts/bootstrap --test` installs under build/npm). Usage: decoder_check.sh SAMPLE_TOOL SETTINGS NODE_MODULES
set -euo pipefail
tool=$1 settings=$2 modules=$3
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
${CROWNS_EMULATOR:-} "$tool" "$settings" >"$out"
NODE_PATH="$modules" node "$here/decode_check.cjs" "$out"
