#!/usr/bin/env bash
# not_writable.sh CROWNS SCRIPT: a data directory that exists but cannot be written to stops
# start-up with exit status 2 and says so. Run as root, the app runs in a user namespace of
# its own (as "nobody"), since root writes anywhere; without one the test is skipped (77).
# In a cross build CTest sets CROWNS_EMULATOR, which runs the app.
set -u
app=$1; script=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/crowns-not-writable.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/data/log" "$work/data2"
chmod 555 "$work/data/log" "$work/data2"
chmod 755 "$work"
as_user=()
if [ "$(id -u)" = 0 ]; then
  unshare -U true 2>/dev/null || { echo "skipped: running as root without user namespaces"; exit 77; }
  as_user=(unshare -U)
fi
check() {  # DIR NEEDLE
  out=$("${as_user[@]}" ${CROWNS_EMULATOR:-} "$app" --headless --data-dir "$1" --script "$script" 2>&1); got=$?
  [ "$got" = 2 ] || { printf 'exit status %s, wanted 2\n%s\n' "$got" "$out"; exit 1; }
  grep -qF -- "$2" <<<"$out" || { printf 'output lacks "%s"\n%s\n' "$2" "$out"; exit 1; }
}
check "$work/data2" "the data directory $work/data2 is not writable"
check "$work/data" "the log folder $work/data/log of the data directory is not writable"
exit 0
