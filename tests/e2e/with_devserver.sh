#!/usr/bin/env bash
# with_devserver.sh DEVSERVER CROWNS SETTINGS PLAN
#
# Runs a scenario plan against a fresh dev server: the HTTP hosts and the admin interface
# on free ports, the game slots on their fixed ports 7851..7860 (tests that use this hold
# the CTest resource lock "game_slots"), a fresh account file and a fresh data directory.
#
# The plan is a text file, one step per line, "#" comments:
#   admin METHOD PATH [FORM]    a request to the dev server's admin interface, e.g.
#                               admin POST /admin/http/profile scope=all&vpn=1
#   run SCRIPT [EXIT]           runs the app headless with SCRIPT (relative to the plan's
#                               folder); EXIT is the status it must end with (default 0)
#   kill SCRIPT SECONDS [TEXT]  runs the app with SCRIPT and SIGKILLs it as soon as its
#                               output shows TEXT (fails when it has not within SECONDS),
#                               or after SECONDS when no TEXT is given
#   expect-admin PATH TEXT      GET PATH on the admin interface answers something containing TEXT
#   expect-tcf-pref ANSWER      the app's stored IABTCF_TCString, read by the IAB decoder, is
#                               what ANSWER (accept, deny) gives; needs CROWNS_NODE_MODULES
#   expect-requests PATH N      the HTTP hosts answered exactly N requests to PATH
#   expect-fields PATH NAMES    the first request to PATH carried exactly these form
#                               fields, in this order (NAMES comma-separated)
#   setting KEY VALUE           changes a line "KEY = ..." of the app's settings file
#   time-scale N                later app runs get --time-scale N
#   start SCRIPT                runs the app with SCRIPT in the background
#   wait-output SECONDS TEXT    waits until the background app's output shows TEXT
#   await [EXIT]                waits for the background app; EXIT as for run
#   expect-server-log TEXT      the dev server's log holds a line with TEXT
#   fetch URL STATUS            GET URL (default ports rewritten) answers with STATUS
#   window SCRIPT [EXIT]        as run, in the desktop window under xvfb-run (skipped, with a
#                               line, where xvfb-run is missing)
#   expect-png NAME             the script saved a PNG screenshot NAME in @WORK@
#   expect-output TEXT...       the last app run's output holds TEXT (the rest of the line)
# Scripts may name @WORK@, this run's work folder (for screenshots).
# Scripts may name the dev server's default HTTP ports (18080, 18081, 18082); they are
# rewritten to the ports of this run.
# Every app run shares the data directory, so a later run sees what an earlier one saved.
# In a cross build CTest sets CROWNS_EMULATOR, which runs the dev server and the app.
# CROWNS_E2E_KEEP=1 keeps the work folder (screenshots, logs) and prints where it is.
set -u
devserver=$1; app=$2; settings=$3; plan=$4
emu=${CROWNS_EMULATOR:-}
plan_dir=$(cd "$(dirname "$plan")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/crowns-e2e.XXXXXX")
server_pid=
cleanup() {
  [ -n "${bg_pid:-}" ] && kill "$bg_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ -n "${CROWNS_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

$emu "$devserver" --db "$work/devserver.sqlite" --api-port 0 --web-port 0 --web2-port 0 --admin-port 0 \
  --ads-port 0 --ads-mode "${CROWNS_E2E_ADS_MODE:-local}" \
  >"$work/devserver.out" 2>"$work/devserver.log" &
server_pid=$!
for _ in $(seq 1 200); do
  grep -q "listening" "$work/devserver.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the dev server did not start:"; cat "$work/devserver.log"; exit 1; }
  sleep 0.05
done
line=$(grep "listening" "$work/devserver.out") || { echo "the dev server never said it listens"; exit 1; }
port_of() { sed -n "s/.* $1 \([0-9][0-9]*\).*/\1/p" <<<"$line"; }
api=$(port_of api); web=$(port_of web); web2=$(port_of web2); admin=$(port_of admin); ads=$(port_of ads)

cfg="$work/settings.toml"
sed -e "s|^api = .*|api = \"http://127.0.0.1:$api\"|" \
    -e "s|^web = .*|web = \"http://127.0.0.1:$web\"|" \
    -e "s|^web2 = .*|web2 = \"http://127.0.0.1:$web2\"|" \
    -e "s|^ads = .*|ads = \"http://127.0.0.1:$ads\"|" \
    -e "s|^admin = .*|admin = \"http://127.0.0.1:$admin\"|" \
    -e "s|^mode = .*|mode = \"${CROWNS_E2E_ADS_MODE:-local}\"|" \
    -e "s|127.0.0.1:18081|127.0.0.1:$web|g" "$settings" >"$cfg"

script_for() {
  sed -e "s|@WORK@|$work|g" -e "s|127.0.0.1:18080|127.0.0.1:$api|g" -e "s|127.0.0.1:18081|127.0.0.1:$web|g" \
      -e "s|127.0.0.1:18082|127.0.0.1:$web2|g" "$plan_dir/$1" >"$work/script.scn"
}

fail() {
  echo "plan $plan, step $step_no: $*"
  echo "--- dev server log (last 40 lines) ---"; tail -n 40 "$work/devserver.log"
  exit 1
}

time_scale=()
bg_pid=
step_no=0
while IFS= read -r raw || [ -n "$raw" ]; do
  step_no=$((step_no + 1))
  step=${raw%%#*}
  read -r verb a b c <<<"$step"
  [ -z "${verb:-}" ] && continue
  case "$verb" in
    admin)
      out=$(curl -sS -X "$a" --data "${c:-}" "http://127.0.0.1:$admin$b" 2>&1) || fail "admin $a $b: $out"
      ;;
    setting)
      sed -i "s|^$a = .*|$a = $b|" "$cfg"
      ;;
    run)
      want=${b:-0}
      script_for "$a"
      $emu "$app" --headless --config "$cfg" --data-dir "$work/data" "${time_scale[@]}" --script "$work/script.scn" >"$work/app.out" 2>&1
      got=$?
      if [ "$got" != "$want" ]; then
        cat "$work/app.out" | grep -v ' || ' | tail -n 30
        fail "$a ended with $got, wanted $want"
      fi
      ;;
    kill)
      script_for "$a"
      $emu "$app" --headless --config "$cfg" --data-dir "$work/data" --script "$work/script.scn" >"$work/app.out" 2>&1 &
      app_pid=$!
      if [ -n "${c:-}" ]; then
        waited=0
        until grep -qF -- "$c" "$work/app.out" 2>/dev/null; do
          sleep 0.1; waited=$((waited + 1))
          if [ "$waited" -ge $((b * 10)) ]; then
            kill -KILL "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null
            grep -v ' || ' "$work/app.out" | tail -n 20
            fail "$a never showed \"$c\" within $b s"
          fi
        done
      else
        sleep "$b"
      fi
      kill -KILL "$app_pid" 2>/dev/null
      wait "$app_pid" 2>/dev/null
      ;;
    time-scale)
      time_scale=(--time-scale "$a")
      ;;
    start)
      script_for "$a"
      cp "$work/script.scn" "$work/bg.scn"
      $emu "$app" --headless --config "$cfg" --data-dir "$work/data" "${time_scale[@]}" --script "$work/bg.scn" >"$work/bg.out" 2>&1 &
      bg_pid=$!
      bg_name=$a
      ;;
    wait-output)
      text=${step#*wait-output}; text=${text#*[0-9] }; text=$(sed 's/[[:space:]]*$//' <<<"$text")
      waited=0
      until grep -qF -- "$text" "$work/bg.out" 2>/dev/null; do
        sleep 0.1; waited=$((waited + 1))
        if [ "$waited" -ge $((a * 10)) ] || ! kill -0 "$bg_pid" 2>/dev/null; then
          grep -v ' || ' "$work/bg.out" | tail -n 20
          fail "$bg_name never showed \"$text\" within $a s"
        fi
      done
      ;;
    await)
      want=${a:-0}
      wait "$bg_pid"; got=$?
      if [ "$got" != "$want" ]; then
        grep -v ' || ' "$work/bg.out" | tail -n 30
        fail "$bg_name ended with $got, wanted $want"
      fi
      ;;
    fetch)
      url=$(sed -e "s|127.0.0.1:18080|127.0.0.1:$api|g" -e "s|127.0.0.1:18081|127.0.0.1:$web|g" \
                -e "s|127.0.0.1:18082|127.0.0.1:$web2|g" <<<"$a")
      got=$(curl -s -o /dev/null -w '%{http_code}' "$url")
      [ "$got" = "$b" ] || fail "GET $url answered $got, wanted $b"
      ;;
    window)
      if ! command -v xvfb-run >/dev/null; then echo "no xvfb-run: window step skipped"; continue; fi
      want=${b:-0}
      script_for "$a"
      # The window brings in the system's GL drivers and D-Bus, which keep a few blocks to
      # the end; a sanitizer build is not to report those as the app's leaks.
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" xvfb-run -a $emu "$app" --config "$cfg" --data-dir "$work/data" "${time_scale[@]}" --script "$work/script.scn" >"$work/app.out" 2>&1
      got=$?
      if [ "$got" != "$want" ]; then
        grep -v ' || ' "$work/app.out" | tail -n 30
        fail "$a ended with $got in the window, wanted $want"
      fi
      ;;
    expect-png)
      command -v xvfb-run >/dev/null || continue
      f="$work/$a"
      [ -s "$f" ] && [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG screenshot $a"
      [ "$(stat -c %s "$f")" -gt 10000 ] || fail "the screenshot $a is nearly empty"
      ;;
    expect-server-log)
      text=${step#*expect-server-log }; text=$(sed 's/[[:space:]]*$//' <<<"$text")
      grep -qF -- "$text" "$work/devserver.log" || fail "the dev server never logged \"$text\""
      ;;
    expect-requests)
      n=$(curl -sS "http://127.0.0.1:$admin/admin/http/log?path=$a" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["requests"] if isinstance(d, dict) else d))')
      [ "$n" = "$b" ] || fail "$n requests to $a, wanted $b"
      ;;
    expect-fields)
      names=$(curl -sS "http://127.0.0.1:$admin/admin/http/log?path=$a" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(",".join(f[0] if isinstance(f, list) else f["name"] for f in d[0]["fields"]) if d else "")')
      [ "$names" = "$b" ] || fail "fields of $a were \"$names\", wanted \"$b\""
      ;;
    expect-admin)
      out=$(curl -sS "http://127.0.0.1:$admin$a" 2>&1) || fail "admin GET $a: $out"
      case "$out" in *"$b"*) ;; *) fail "admin GET $a answered $out, wanted it to contain $b" ;; esac
      ;;
    expect-tcf-pref)
      # The TC string the app stored, read back by the IAB's decoder as the answer `a` gives.
      tc=$(python3 -c 'import sqlite3,sys; r=sqlite3.connect(sys.argv[1]).execute("SELECT value FROM prefs WHERE key=?", ("IABTCF_TCString",)).fetchone(); print(r[0] if r else "")' "$work/data/prefs.sqlite3")
      [ -n "$tc" ] || fail "no IABTCF_TCString in the preferences"
      python3 - "$cfg" "$a" "$tc" >"$work/tcf.json" <<'PY'
import json, re, sys
cfg, answer, tc = sys.argv[1:4]
table = re.search(r"^\[sdk\.consent\]\n(.*?)(?=^\[|\Z)", open(cfg).read(), re.S | re.M).group(1)
val = lambda k: int(re.search(r"^" + k + r"\s*=\s*(\d+)", table, re.M).group(1))
print(json.dumps({"cmp_id": val("cmp_id"), "cmp_version": val("cmp_version"),
                  "vendor_list_version": val("vendor_list_version"),
                  "vendors": [val("audiomob_vendor_id"), val("odeeo_vendor_id"), val("gadsme_vendor_id")],
                  "cases": [{"answer": answer, "purposes": [], "tc": tc}]}))
PY
      NODE_PATH="${CROWNS_NODE_MODULES:-}" node "$(dirname "$0")/../tcf/decode_check.cjs" "$work/tcf.json" || fail "the stored TC string does not decode as $a"
      ;;
    expect-output)
      text=$(sed -e 's/^[[:space:]]*expect-output[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$step")
      grep -qF -- "$text" "$work/app.out" || { grep -v ' || ' "$work/app.out" | tail -n 20; fail "the output lacks \"$text\""; }
      ;;
    *)
      fail "unknown step \"$verb\""
      ;;
  esac
done <"$plan"
exit 0
