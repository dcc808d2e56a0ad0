#!/usr/bin/env python3
"""The dev server's dashboard in a real browser: headless Chromium, driven over the DevTools
protocol on a pipe (--remote-debugging-pipe: JSON messages separated by NUL bytes on file
descriptors 3 and 4, so that no port is opened for it).

It starts crowns-devserver on free ports, creates players through the API host's sign-in,
opens the page and checks that it loads without a script error, that it shows a player
created through the API, that a browser request without the page's token is refused, and
that the page's forms change what the admin routes then report. Then it loads the page with
1,000 players and prints how long the browser took to render them (a measurement, not a
check). Screenshots of each page go to the output folder.

Exit status: 0 passed, 1 failed, 77 skipped (no chromium, or it cannot start here).

  browser_check.py --devserver PATH --out DIR [--players N]
"""

import argparse
import base64
import fcntl
import http.client
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SKIP = 77


def skip(why):
    print("SKIP: " + why, flush=True)
    sys.exit(SKIP)


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.items.append(what)


# ---- The dev server --------------------------------------------------------------------

def start_devserver(exe, work):
    log = open(os.path.join(work, "devserver.log"), "w+")
    # In a cross build CTest names the emulator that runs the dev server.
    emulator = os.environ.get("CROWNS_EMULATOR", "").split()
    proc = subprocess.Popen(
        emulator + [exe, "--db", os.path.join(work, "accounts.sqlite3"), "--game-base-port", "0", "--api-port", "0",
         "--web-port", "0", "--web2-port", "0", "--ads-port", "0", "--admin-port", "0"],
        stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 15
    while time.time() < deadline:
        log.seek(0)
        m = re.search(r"listening on \S+ game \S+ api (\d+) web (\d+) web2 (\d+)(?: ads \d+)? admin (\d+)", log.read())
        if m:
            return proc, int(m.group(1)), int(m.group(4))
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    log.seek(0)
    raise SystemExit("crowns-devserver did not start:\n" + log.read())


def http_call(port, method, path, form=None):
    """A request as scripts make it: no Origin, no Sec-Fetch-Site."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    body = urllib.parse.urlencode(form) if form is not None else None
    headers = {"Content-Type": "application/x-www-form-urlencoded"} if form is not None else {}
    conn.request(method, path, body=body, headers=headers)
    res = conn.getresponse()
    text = res.read().decode("utf-8", "replace")
    conn.close()
    return res.status, text


def create_players(api_port, wallets):
    """Sign-ins on the API host, over one kept-alive connection."""
    conn = http.client.HTTPConnection("127.0.0.1", api_port, timeout=10)
    for i, wallet in enumerate(wallets):
        form = urllib.parse.urlencode({"wallet": wallet, "version": "45", "device_id": "device-%d" % i})
        conn.request("POST", "/unityZIBFaucet_login.php", body=form,
                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        res = conn.getresponse()
        text = res.read().decode("utf-8", "replace")
        if res.status != 200 or "id:" not in text:
            raise SystemExit("sign-in of %s answered %d: %s" % (wallet, res.status, text[:200]))
    conn.close()


# ---- Chromium over the DevTools pipe ---------------------------------------------------

def find_chromium():
    named = os.environ.get("CROWNS_CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


class Browser:
    def __init__(self, exe, work):
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=work)
        # Pipes above the standard descriptors, moved onto 3 and 4 in the child.
        to_child_r, to_child_w = os.pipe()
        from_child_r, from_child_w = os.pipe()
        hi = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_child_r, from_child_w)]
        for fd in (to_child_r, from_child_w):
            os.close(fd)
        self.write_fd = to_child_w
        self.read_fd = from_child_r

        def child():
            os.dup2(hi[0], 3)
            os.dup2(hi[1], 4)

        args = [exe, "--headless", "--user-data-dir=" + self.profile, "--disable-background-networking",
                "--disable-component-update", "--no-first-run", "--remote-debugging-pipe",
                "--window-size=1400,1000", "about:blank"]
        # Chromium's sandbox cannot start as root; a user's run keeps it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.stderr = open(os.path.join(work, "chromium.log"), "w+")
        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=child, stdout=self.stderr,
                                     stderr=subprocess.STDOUT)
        for fd in hi:
            os.close(fd)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.send("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.write_fd, self.read_fd):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def log_tail(self):
        self.stderr.seek(0)
        return "\n".join(self.stderr.read().splitlines()[-15:])

    def _read_message(self, deadline):
        import select
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("no answer from chromium")
            ready, _, _ = select.select([self.read_fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.read_fd, 1 << 20)
            if not chunk:
                raise EOFError("chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.write_fd, json.dumps(msg).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def drain_events(self):
        """Events that came in while waiting for answers (script errors among them)."""
        out, self.events = self.events, []
        return out


class Page:
    def __init__(self, browser):
        self.b = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page.enable", "Runtime.enable", "Log.enable"):
            self.call(domain)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1400, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        self.errors = []

    def call(self, method, params=None):
        return self.b.send(method, params, session=self.session)

    def collect_errors(self):
        for e in self.b.drain_events():
            if e.get("sessionId") != self.session:
                continue
            method = e.get("method")
            p = e.get("params", {})
            if method == "Runtime.exceptionThrown":
                details = p.get("exceptionDetails", {})
                self.errors.append("exception: " + str(details.get("exception", {}).get("description") or details.get("text")))
            elif method == "Runtime.consoleAPICalled" and p.get("type") == "error":
                self.errors.append("console.error: " + " ".join(str(a.get("value", a.get("description"))) for a in p.get("args", [])))
            elif method == "Log.entryAdded" and p.get("entry", {}).get("level") == "error":
                entry = p["entry"]
                # The page's own 404 for a ledger that is not there is expected, not an error.
                if "/admin/ledger/summary" in entry.get("url", "") and "404" in entry.get("text", ""):
                    continue
                self.errors.append("log: %s %s" % (entry.get("text"), entry.get("url", "")))
        return self.errors

    def eval(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError("evaluate %r: %s" % (expression[:80], r["exceptionDetails"].get("text")))
        return r.get("result", {}).get("value")

    def until(self, expression, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.eval(expression):
                return True
            time.sleep(0.02)
        return False

    def open(self, url):
        started = time.time()
        self.call("Page.navigate", {"url": url})
        ready = self.until("document.body && (document.body.dataset.state === 'ready' || "
                           "document.body.dataset.errors !== '0')", 20)
        return ready, (time.time() - started) * 1000

    def screenshot(self, path):
        # The whole page, below the fold too.
        size = self.call("Page.getLayoutMetrics")["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": 1400, "height": min(max(1000, size["height"]), 4000), "scale": 1}
        data = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True, "clip": clip})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        print("screenshot " + path, flush=True)


# ---- The ledger section, against a fixture peer -----------------------------------------

class LedgerFixture(http.server.ThreadingHTTPServer):
    """The admin host as the page sees it once the ad networks' ledger is there: the page
    itself and canned answers, in the shape the ledger's routes are described with (one row
    per play, totals, a summary of counts). It records what the page posts."""

    def __init__(self, page_file):
        with open(page_file, encoding="utf-8") as f:
            self.page = f.read().replace("{{ADMIN_TOKEN}}", "fixture-token")
        self.posts = []
        super().__init__(("127.0.0.1", 0), LedgerHandler)


class LedgerHandler(http.server.BaseHTTPRequestHandler):
    wallet = "ledger.player@example.com"

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json"):
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        player = {"id": 7, "wallet": self.wallet, "chain": "email", "crowns": 20.5, "lifetime_crowns": 20.5,
                  "referral_crowns": 0, "referral_count": 0, "counts": {"audiomob": 1, "odeeo": 1, "gadsme": 0},
                  "caps": {}, "flags": {"vpn": 0}, "consent": "1"}
        rows = [
            {"play_id": "p-1", "network": "audiomob", "impression_id": "i-1", "filled_at": "2027-01-02 10:00:00",
             "completed": True, "callback": "verified", "report": "received", "credited": "yes", "amount": 12.5},
            {"play_id": "p-2", "network": "odeeo", "impression_id": "i-2", "filled_at": "2027-01-02 10:05:00",
             "completed": True, "callback": "verified", "report": "received", "credited": "yes", "amount": 8},
            {"play_id": "p-3", "network": "gadsme", "impression_id": "i-3", "filled_at": "2027-01-02 10:09:00",
             "completed": True, "callback": "missing", "report": "received", "credited": "held", "amount": 8},
        ]
        canned = {
            "/": (self.server.page, "text/html; charset=UTF-8"),
            "/admin/players": ({"networks": {"audiomob": {"cap": 50}, "odeeo": {"cap": 50}, "gadsme": {"cap": 50}},
                                "players": [player]}, None),
            "/admin/connections": ([{"slot": 1, "identifier": self.wallet, "last_in": "ADVERT_COMPLETED_ID",
                                     "last_out": "REWARD_RECEIPT"}], None),
            "/admin/http/forced": ({}, None),
            "/admin/player": (dict(player, pending=[], withdrawals=[
                {"currency": "BNB", "crowns": 10000, "requested_at": "2027-01-01 09:00:00"}]), None),
            "/admin/ledger/summary": ({"plays": 3, "credited_once": 2, "credited_twice": 0, "lost": 0, "held": 1,
                                       "forged_refused": 0}, None),
            "/admin/ledger": ({"rows": rows, "totals": {"credited": 20.5, "held": 8}}, None),
        }
        if path not in canned:
            return self.answer(404, {"error": "no route"})
        body, kind = canned[path]
        self.answer(200, body, kind or "application/json")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = urllib.parse.parse_qs(self.rfile.read(length).decode())
        self.server.posts.append((self.path, self.headers.get("X-Admin-Token"), form))
        self.answer(200, {"ok": True})


def check_ledger(browser, page_file, out, f):
    fixture = LedgerFixture(page_file)
    thread = threading.Thread(target=fixture.serve_forever, daemon=True)
    thread.start()
    try:
        page = Page(browser)
        ready, _ = page.open("http://127.0.0.1:%d/" % fixture.server_address[1])
        f.check(ready and page.eval("document.body.dataset.state") == "ready", "ledger fixture: the page loads")
        f.check(page.eval("!document.getElementById('ledger').hidden"), "ledger fixture: the ledger section shows")
        f.check(bool(page.eval("document.getElementById('ledger-summary').textContent.includes('credited_once')")),
                "ledger fixture: the summary's counts are listed")
        page.eval("document.querySelector('#players tbody tr').click()")
        f.check(page.until("document.querySelector('#ledger-plot') !== null && "
                           "document.getElementById('ledger-plot').dataset.points !== undefined"),
                "ledger fixture: choosing the player draws the plot of credits")
        points = page.eval("document.getElementById('ledger-plot').dataset.points")
        f.check(points == "2", "ledger fixture: the plot has one point per credited play (%s)" % points)
        f.check(bool(page.eval("document.getElementById('ledger-plot').textContent.includes('20.5')")),
                "ledger fixture: the plot is labelled with the credited total")
        page.eval("""(() => { const f = document.getElementById('form-fill');
            f.network.value = 'odeeo'; f.fill.value = '0.25'; f.requestSubmit(); })()""")
        page.until("document.getElementById('form-result').textContent.includes('/admin/ads/odeeo')")
        posted = [p for p in fixture.posts if p[0] == "/admin/ads/odeeo"]
        f.check(bool(posted) and posted[0][1] == "fixture-token" and posted[0][2].get("fill") == ["0.25"],
                "ledger fixture: the fill form posts fill=0.25 to /admin/ads/odeeo with the token: %s" % posted)
        f.check(not page.collect_errors(), "ledger fixture: no script error: %s" % page.errors)
        page.screenshot(os.path.join(out, "dashboard_ledger_fixture.png"))
    finally:
        fixture.shutdown()
        fixture.server_close()


# ---- The checks ------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--devserver", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--players", type=int, default=1000)
    ap.add_argument("--page", help="the page's source (devserver/dashboard/index.html), for the ledger check")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    exe = find_chromium()
    if exe is None:
        skip("chromium is not installed (scripts/bootstrap --test installs Debian's chromium; "
             "CROWNS_CHROMIUM names another)")

    work = tempfile.mkdtemp(prefix="crowns-dashboard-")
    server, api_port, admin_port = start_devserver(args.devserver, work)
    browser = None
    f = Failures()
    try:
        browser = Browser(exe, work)
        try:
            version = browser.send("Browser.getVersion", timeout=30)
        except (TimeoutError, EOFError, OSError) as e:
            skip("chromium cannot start here (%s): %s" % (e, browser.log_tail()))
        print("browser: " + version.get("product", "?"), flush=True)

        wallet = "dashboard.player@example.com"
        create_players(api_port, [wallet])
        status, text = http_call(admin_port, "POST", "/admin/pending",
                                 {"wallet": wallet, "recorded_at": "2026-12-30 10:00:00", "amount": "12.5"})
        f.check(status == 200, "a pending reward added for the player: " + text)

        base = "http://127.0.0.1:%d" % admin_port
        page = Page(browser)
        ready, ms = page.open(base + "/")
        f.check(ready and page.eval("document.body.dataset.state") == "ready", "the page loads and renders its data")
        f.check(page.eval("document.body.dataset.errors") == "0" and not page.collect_errors(),
                "no script error: %s" % page.errors)
        f.check(bool(page.eval("document.querySelector('#players tbody').textContent.includes(%s)" % json.dumps(wallet))),
                "the player created through the API is in the players table")
        ledger_hidden = page.eval("document.getElementById('ledger').hidden")
        ledger_note = page.eval("document.getElementById('ledger-note').textContent")
        summary, _ = http_call(admin_port, "GET", "/admin/ledger/summary")
        if summary == 404:
            f.check(ledger_hidden and "no ledger" in ledger_note, "no ledger here: its section is hidden with a note")
        else:
            f.check(not ledger_hidden, "the ledger answers %d: its section shows" % summary)
        print("measure: 1 player rendered %s ms after navigation started (page clock)"
              % page.eval("document.body.dataset.renderedMs"), flush=True)
        page.screenshot(os.path.join(args.out, "dashboard.png"))

        # A browser's request without the page's token is refused; the page's own pass.
        refused = page.eval("fetch('/admin/players').then(r => r.status)")
        f.check(refused == 403, "a browser request without the token is refused (%s)" % refused)
        page.collect_errors()
        page.errors = [e for e in page.errors if "/admin/players" not in e or "403" not in e]  # that refusal's own line

        # The player's detail: the pending reward.
        page.eval("[...document.querySelectorAll('#players tbody tr')].find(r => r.dataset.key === %s).click()"
                  % json.dumps(wallet))
        f.check(page.until("document.getElementById('player-detail').textContent.includes('12.5')"),
                "choosing the player shows its pending reward")

        # The forms: a profile value for the player's wallet, and a forced reply.
        page.eval("""(() => {
            const f = document.getElementById('form-profile');
            f.scope.value = 'wallet'; f.key.value = %s; f.elements.name.value = 'vpn'; f.value.value = '1';
            document.getElementById('form-result').dataset.status = '';
            f.requestSubmit(); })()""" % json.dumps(wallet))
        f.check(page.until("document.getElementById('form-result').dataset.status === '200'"),
                "the profile form is answered 200")
        status, text = http_call(admin_port, "GET", "/admin/http/resolved?" +
                                 urllib.parse.urlencode({"wallet": wallet, "device_id": "device-0"}))
        resolved = json.loads(text) if status == 200 else {}
        f.check(str(resolved.get("vpn", resolved.get("values", {}).get("vpn"))) == "1",
                "the admin routes then report vpn=1 for the wallet: " + text[:200])
        f.check(page.until("[...document.querySelectorAll('#players tbody tr')].some(r => r.dataset.key === %s && "
                           "r.textContent.includes('vpn'))" % json.dumps(wallet)),
                "the players table shows the raised flag")

        page.eval("""(() => {
            const f = document.getElementById('form-force');
            f.path.value = '/unityZIBFaucet_login.php'; f.answer.value = 'empty'; f.times.value = '2';
            document.getElementById('form-result').dataset.status = '';
            f.requestSubmit(); })()""")
        f.check(page.until("document.getElementById('form-result').dataset.status === '200'"),
                "the force form is answered 200")
        status, text = http_call(admin_port, "GET", "/admin/http/forced")
        f.check(status == 200 and "/unityZIBFaucet_login.php" in json.loads(text), "the forced reply is queued: " + text)
        f.check(page.until("document.querySelector('#forced tbody').textContent.includes('/unityZIBFaucet_login.php')"),
                "the page lists the forced reply")
        page.screenshot(os.path.join(args.out, "dashboard_after_forms.png"))
        f.check(not page.collect_errors(), "still no script error: %s" % page.errors)
        http_call(admin_port, "POST", "/admin/http/force/clear", {})

        # A thousand players: how long the browser takes to load and render them.
        others = max(0, args.players - 1)
        made = time.time()
        create_players(api_port, ["player%04d@example.com" % i for i in range(others)])
        print("created %d players through the API in %.0f ms" % (others, (time.time() - made) * 1000), flush=True)
        big = Page(browser)
        ready, wall_ms = big.open(base + "/")
        rows = big.eval("document.querySelectorAll('#players tbody tr').length")
        f.check(ready and rows == others + 1, "the page shows all %d players (%s rows)" % (others + 1, rows))
        f.check(not big.collect_errors(), "no script error with %d players: %s" % (others + 1, big.errors))
        rendered = big.eval("document.body.dataset.renderedMs")
        print("measure: %d players rendered %s ms after navigation started (page clock); %.0f ms from "
              "Page.navigate to ready (wall clock, polling every 20 ms)" % (others + 1, rendered, wall_ms), flush=True)
        big.screenshot(os.path.join(args.out, "dashboard_%d_players.png" % (others + 1)))
        if args.page:
            check_ledger(browser, args.page, args.out, f)
        if others > 1:
            shown = big.eval("""(() => { const f = document.getElementById('filter'); f.value = 'player0001@';
                f.dispatchEvent(new Event('input'));
                return [...document.querySelectorAll('#players tbody tr')].filter(r => !r.hidden).map(r => r.dataset.key); })()""")
            f.check(shown == ["player0001@example.com"], "the wallet filter leaves the one player it names: %s" % shown)
        if os.environ.get("CROWNS_DASHBOARD_TIMINGS"):  # where the time went, for a person looking into it
            print(json.dumps(big.eval("performance.getEntries().map(e => [e.entryType, e.name, Math.round(e.startTime), Math.round(e.duration)])")))
    finally:
        if browser is not None:
            browser.close()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)

    if f.items:
        print("failed: " + "; ".join(f.items))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
