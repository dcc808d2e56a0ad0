#!/usr/bin/env python3
"""The bad-network bench's figures, read from what the app and the dev server left behind.

  figures.py row PROFILE DIR        one tab-separated row of a profile's work folder
  figures.py table ROWS [--check]   the table of every row; --check exits 1 when a row
                                    did not sign in, lost or doubled a report, or booked a
                                    withdrawal more than once
"""
import json
import re
import sys
from pathlib import Path

# The panels and banners that tell the player something went wrong on the way to a server.
ERROR_PANELS = [
    "Canvas_failed_to_connect", "Banner_offline", "Canvas_withdraw_unknown", "Canvas_withdraw_refused",
    "Canvas_Response", "Canvas_ServersFull", "Canvas_Version", "Canvas_ip_limit", "Canvas_device_limit",
]
FRAMES = re.compile(r"^frames: (\d+) in ([0-9.]+) s, longest ([0-9.]+) ms")
COLUMNS = ["profile", "sign-in", "longest frame", "reports sent/credited (left)", "withdrawals sent/booked",
           "errors shown"]


def read(path):
    try:
        return Path(path).read_text(errors="replace")
    except OSError:
        return ""


def row(profile, folder):
    d = Path(folder)
    out = read(d / "app.out")
    lines = out.splitlines()
    frames = [FRAMES.match(l) for l in lines]
    frames = [m for m in frames if m]
    failed = [l for l in lines if l.strip().startswith("failed:")]
    status = read(d / "app.status").strip() or "?"

    # Sign-in: from the first `frames` (before the slot is chosen) to the second (the main
    # screen is there).
    signed_in = len(frames) >= 2
    signin = f"{float(frames[1][2]) - float(frames[0][2]):.2f} s" if signed_in else "never"
    longest = f"{float(frames[-1][3]):.1f} ms" if frames else "n/a"
    if frames and (failed or status != "0"):
        longest += " (to the last checkpoint)"

    state = {}
    for l in reversed(lines):
        if l.startswith("{"):
            try:
                state = json.loads(l)
                break
            except ValueError:
                pass
    # The adverts the app credited (each owes the server one report), from its state dump.
    credited_here = None
    if state:
        credited_here = sum(int(state.get("Player." + n, 0) or 0) for n in ("audiomob", "odeeo", "gadsme"))
    left = state.get("NetworkingManager.outbox") if state else None

    plays_text = read(d / "plays.json")
    try:
        plays = json.loads(plays_text)
        if isinstance(plays, dict):
            plays = plays.get("plays", [])
    except ValueError:
        plays = None
    booked_credited = sum(1 for p in plays if p.get("credited")) if plays is not None else None
    play_ids = [p.get("play_id") for p in plays if p.get("play_id")] if plays is not None else []
    doubled = len(play_ids) - len(set(play_ids))

    server_log = read(d / "devserver.log")
    booked_withdrawals = sum(1 for l in server_log.splitlines()
                             if re.search(r"\bwithdrew \d", l) and "duplicate" not in l)
    duplicate_withdrawals = server_log.count("duplicate withdrawal")
    app_log = read(d / "app.log")
    # A withdrawal the player confirmed: asked of the session, or posted over HTTP.
    sent_withdrawals = len(re.findall(r"^(?:request_withdraw|make withdraw request \S+) \|\|", app_log, re.M))

    shown = []
    for l in lines:
        name = l.strip().split(":", 1)[0]
        if name in ERROR_PANELS and name not in shown:
            shown.append(name)
    errors = ", ".join(shown) if shown else "none"
    if failed:
        errors += f"; script stopped: {failed[0].strip()[len('failed: '):][:80]}"
    elif status not in ("0",):
        errors += f"; app exit {status}"

    reports = f"{'?' if credited_here is None else credited_here}/{'?' if booked_credited is None else booked_credited}"
    reports += f" ({'?' if left is None else left})"
    if doubled:
        reports += f" {doubled} booked twice"
    withdrawals = f"{sent_withdrawals}/{booked_withdrawals}"
    if duplicate_withdrawals:
        withdrawals += f" (+{duplicate_withdrawals} dup)"

    ok = signed_in and credited_here is not None and booked_credited == credited_here and doubled == 0 \
        and booked_withdrawals <= 1
    print("\t".join([profile, signin, longest, reports, withdrawals, errors, "ok" if ok else "FAIL"]))


def table(rows_path, check):
    rows = [l.split("\t") for l in read(rows_path).splitlines() if l.strip()]
    cells = [COLUMNS] + [r[:6] for r in rows]
    widths = [max(len(c[i]) for c in cells) for i in range(len(COLUMNS))]
    for c in cells:
        print("  ".join(v.ljust(w) for v, w in zip(c, widths)).rstrip())
    bad = [r[0] for r in rows if r[6] != "ok"]
    if check:
        if bad:
            print("badnet: check failed for " + ", ".join(bad) +
                  ": not signed in, a credited advert not booked once, or a withdrawal booked twice")
            return 1
        print(f"badnet: check passed for {len(rows)} profiles")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "row":
        row(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "table":
        sys.exit(table(sys.argv[2], "--check" in sys.argv[3:]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
