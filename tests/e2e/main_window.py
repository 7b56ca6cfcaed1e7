#!/usr/bin/env python3
"""The real program under an X server, driven through WebKitWebDriver.

Usage: main_window.py <program> <source folder>

The program must be built with the shell's test hooks (it then accepts
"--automation"). Checks that the main window opens on the packed main page at
its configured size, and that the page's content security policy refuses an
inline script that is not in its hash list.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

TIMEOUT = 120  # seconds for the driver, the program and the page


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}")


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def main():
    program, source = sys.argv[1], sys.argv[2]
    driver_program = shutil.which("WebKitWebDriver")
    if not driver_program:
        print("WebKitWebDriver is not installed: skipped")
        sys.exit(77)

    home = tempfile.mkdtemp(prefix="quillmar-e2e-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_STATE_HOME=f"{home}/state", XDG_RUNTIME_DIR=f"{home}/run")
    os.makedirs(f"{home}/run", mode=0o700)
    port = free_port()
    server = subprocess.Popen([driver_program, f"--port={port}", "--host=127.0.0.1"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)
    session = None
    try:
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                driver.call("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError, AssertionError):
                if time.monotonic() > deadline:
                    fail("WebKitWebDriver did not start")
                time.sleep(0.1)

        created = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": [
                "--automation", "--setting", "master.address=127.0.0.1:1"]}}}})
        session = f"/session/{created['sessionId']}"

        # The main window shows the packed main page.
        deadline = time.monotonic() + TIMEOUT
        while True:
            url = driver.call("GET", session + "/url")
            ready = driver.call("POST", session + "/execute/sync",
                                {"script": "return document.readyState", "args": []})
            if url == "quillmar://localhost/index.html" and ready == "complete":
                break
            if time.monotonic() > deadline:
                fail(f"the main page did not load: {url!r} ({ready})")
            time.sleep(0.1)
        with open(os.path.join(source, "ui", "index.html"), encoding="utf-8") as f:
            match = re.search(r"<title>(.*?)</title>", f.read(), re.S)
        expected_title = match.group(1).strip() if match else ""
        title = driver.call("GET", session + "/title")
        if title != expected_title:
            fail(f"page title {title!r}, the packed page has {expected_title!r}")
        rect = driver.call("GET", session + "/window/rect")
        if (rect["width"], rect["height"]) != (1180, 760):
            fail(f"main window is {rect['width']}x{rect['height']}, not 1180x760")

        # An inline script is not in the policy's hash list: it must not run,
        # and the page sees the violation. Scripts from the origin still run.
        outcome = driver.call("POST", session + "/execute/async", {"script": """
            const done = arguments[arguments.length - 1];
            const seen = [];
            document.addEventListener('securitypolicyviolation',
                (e) => seen.push(e.violatedDirective || e.effectiveDirective));
            window.__quillmarInlineRan = false;
            const s = document.createElement('script');
            s.textContent = 'window.__quillmarInlineRan = true;';
            document.head.appendChild(s);
            setTimeout(() => done({ ran: window.__quillmarInlineRan, seen,
                modules: document.querySelectorAll('script[src]').length }), 200);
        """, "args": []})
        if outcome["ran"]:
            fail("an unlisted inline script ran")
        if not any(d.startswith("script-src") for d in outcome["seen"]):
            fail(f"no script-src violation was reported: {outcome['seen']}")

        # Through the shell's page interface: the version, and the access
        # list refusing a command of the pop-up window and an address that
        # is not on the opener's list.
        answers = driver.call("POST", session + "/execute/async", {"script": """
            const done = arguments[arguments.length - 1];
            const q = window.__QUILLMAR__;
            const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
            Promise.all([settle(q.appVersion()), settle(q.invoke('alert_popup_ready', {})),
                         settle(q.openUrl('https://example.com/'))]).then(done);
        """, "args": []})
        if answers[0] != {"ok": "0.8.0"}:
            fail(f"version answer {answers[0]}")
        if answers[1] != {"error": "Command alert_popup_ready not allowed by ACL"}:
            fail(f"alert_popup_ready from the main window: {answers[1]}")
        if answers[2] != {"error": "Not allowed to open url https://example.com/"}:
            fail(f"opening an unlisted address: {answers[2]}")
        print("ok: main window on the packed page; inline script refused:", outcome["seen"])
    finally:
        if session:
            try:
                driver.call("DELETE", session)
            except Exception:
                pass
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
