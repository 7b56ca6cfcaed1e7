"""The tray and the main window of the real shell under Xvfb, with a fake
StatusNotifierWatcher on a private session bus (run inside
tools/with-x-display and dbus-run-session): a close hides the window to the
tray, "Quit Quillmar" ends the program with status 0 while hidden, a second
start shows the window; without a watcher (no notification area)
close-to-tray still holds without an icon: a close hides the window and a
second start shows it.

usage: tray_window.py <tray-probe>
"""
import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

PROBE = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def environment(home):
    env = dict(os.environ)
    for name, sub in (("HOME", ""), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(home, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    return env


class Probe:
    def __init__(self, args, env):
        # What the probe says on standard error, shown when it ends otherwise than with 0.
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([PROBE] + args, stdout=subprocess.PIPE, stderr=self.errors,
                                        text=True, env=env)
        self.lines = queue.Queue()
        self.history = []
        self.position = 0  # lines before it have been matched past
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, pattern, timeout=90, in_order=False):
        """The first line from the last match on (any line seen so far
        unless in_order) that matches."""
        deadline = time.monotonic() + timeout
        index = self.position if in_order else 0
        while True:
            while index < len(self.history):
                match = re.match(pattern, self.history[index])
                index += 1
                if match:
                    self.position = max(self.position, index)
                    return match
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            try:
                self.history.append(self.lines.get(timeout=remaining))
            except queue.Empty:
                return None

    def exit_code(self, timeout=90):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = None
        if code != 0:
            self.errors.seek(0)
            print("the probe ended with %r; its standard error:\n%s" % (code, self.errors.read()[-4000:]), flush=True)
        return code


def gdbus(*args):
    done = subprocess.run(["gdbus", "call", "--session", "--timeout", "5"] + list(args),
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        print("gdbus", args, done.stderr.strip(), flush=True)
        return None
    return done.stdout


def with_watcher(env):
    probe = Probe(["--watcher"], env)
    check(probe.wait_for(r"CLOSE_TO_TRAY ok$") is not None, "close-to-tray is granted with a watcher")
    item = probe.wait_for(r"ITEM (\S+)$")
    check(item is not None, "the tray item registers with the watcher")
    check(probe.wait_for(r"CLOSE main prevented$") is not None, "the close is prevented")
    check(probe.wait_for(r"WINDOW main visible=0", in_order=True) is not None, "the close hides the main window")
    # A second start without "--background" shows it again; the copy ends with 0.
    second = subprocess.run([PROBE], env=env, timeout=90, capture_output=True)
    check(second.returncode == 0, "the second copy ends with status 0")
    check(probe.wait_for(r"WINDOW main visible=1", in_order=True) is not None, "a second start shows the main window")
    # Hidden again, then "Quit Quillmar" from the tray's menu.
    if item:
        name = item.group(1)
        menu = gdbus("--dest", name, "--object-path", "/StatusNotifierItem", "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu")
        path = re.search(r"objectpath '([^']+)'", menu or "")
        check(path is not None, "the tray item names its menu")
        if path:
            layout = gdbus("--dest", name, "--object-path", path.group(1), "--method",
                           "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []") or ""
            labels = re.findall(r"\((\d+), \{[^}]*'label': <'([^']+)'>", layout)
            check([l for _, l in labels] == ["Open Quillmar", "Quit Quillmar"], "the menu's two items: %r in %r" % (labels, layout))
            quit_id = next((i for i, l in labels if l == "Quit Quillmar"), None)
            # Hidden again; a left click on the icon shows the window.
            probe.process.send_signal(signal.SIGUSR1)
            check(probe.wait_for(r"WINDOW main visible=0", in_order=True) is not None, "hidden again")
            gdbus("--dest", name, "--object-path", "/StatusNotifierItem", "--method",
                  "org.kde.StatusNotifierItem.Activate", "0", "0")
            check(probe.wait_for(r"WINDOW main visible=1", in_order=True) is not None, "a left click shows the window")
            # Hidden once more: "Quit Quillmar" ends the program from the tray.
            probe.process.send_signal(signal.SIGUSR1)
            check(probe.wait_for(r"WINDOW main visible=0", in_order=True) is not None, "hidden before quitting")
            if quit_id:
                gdbus("--dest", name, "--object-path", path.group(1), "--method", "com.canonical.dbusmenu.Event",
                      quit_id, "clicked", "<0>", "0")
    check(probe.exit_code() == 0, "Quit Quillmar ends the program with status 0 while it is hidden")


def without_watcher(env):
    probe = Probe([], env)
    check(probe.wait_for(r"CLOSE_TO_TRAY ok$") is not None, "close-to-tray holds without a notification area")
    check(probe.wait_for(r"CLOSE main prevented$") is not None, "the close is prevented")
    check(probe.wait_for(r"WINDOW main visible=0", in_order=True) is not None, "the close hides the main window")
    # A start from the applications menu (a second start) brings it back.
    second = subprocess.run([PROBE], env=env, timeout=90, capture_output=True)
    check(second.returncode == 0, "the second copy ends with status 0")
    check(probe.wait_for(r"WINDOW main visible=1", in_order=True) is not None, "a second start shows the main window")
    # Switched off, a close quits.
    probe.process.send_signal(signal.SIGUSR2)
    check(probe.wait_for(r"CLOSE_TO_TRAY off$") is not None, "close-to-tray switched off")
    check(probe.wait_for(r"CLOSE main allowed$") is not None, "the close is not prevented once it is off")
    check(probe.exit_code() == 0, "closing quits with status 0")


def processes_of(home):
    """The processes started with HOME=home: the probe and the web view's
    helper processes, which end shortly after the probe and may still write
    in their cache and data folders then."""
    wanted = ("HOME=" + home).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(os.path.join("/proc", entry, "environ"), "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def wait_until_gone(home, timeout=60):
    """Waits (bounded) until nothing started for `home` runs, so its folder
    can be removed; what is left at the bound is killed and reported."""
    deadline = time.monotonic() + timeout
    while processes_of(home) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = processes_of(home)
    check(not left, "every process of the run ends within %d s: %r" % (timeout, left))
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    while processes_of(home) and time.monotonic() < deadline + 10:
        time.sleep(0.1)


with tempfile.TemporaryDirectory() as home:
    for name, run in (("a", with_watcher), ("b", without_watcher)):
        env = environment(os.path.join(home, name))
        run(env)
        wait_until_gone(env["HOME"])

print("failures:", len(failures))
sys.exit(1 if failures else 0)
