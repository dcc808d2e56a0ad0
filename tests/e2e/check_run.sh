#!/usr/bin/env bash
# check_run.sh EXIT NEEDLE -- COMMAND...: runs COMMAND, and passes when it exits with
# EXIT and its output (stdout and stderr) contains NEEDLE (empty NEEDLE: anything).
set -u
want_exit=$1; needle=$2; shift 3
out=$("$@" 2>&1); got=$?
if [ "$got" != "$want_exit" ]; then
  printf 'exit status %s, wanted %s\n--- output ---\n%s\n' "$got" "$want_exit" "$out"; exit 1
fi
if [ -n "$needle" ] && ! grep -qF -- "$needle" <<<"$out"; then
  printf 'output lacks "%s"\n--- output ---\n%s\n' "$needle" "$out"; exit 1
fi
exit 0
