#!/usr/bin/env python3
"""Start-up failures end the process with status 101 and one line on
standard error, before any window or file of the program exists.

Usage: start_failures.py <program with a failing configuration> <program>
"""
import os
import subprocess
import sys
import tempfile


def run(program, home, display):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_DATA_HOME": f"{home}/data", "XDG_CONFIG_HOME": f"{home}/config",
           "XDG_CACHE_HOME": f"{home}/cache", "XDG_STATE_HOME": f"{home}/state",
           "XDG_RUNTIME_DIR": f"{home}/run", "NO_AT_BRIDGE": "1"}
    if display:
        env["DISPLAY"] = display
    return subprocess.run([program], env=env, capture_output=True, text=True, timeout=120)


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, files in os.walk(folder) for f in files)


def main():
    faulty, program = sys.argv[1], sys.argv[2]
    failures = []

    # The configuration fails: even with a display, nothing else happens.
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(f"{home}/run", mode=0o700)
        done = run(faulty, home, os.environ.get("DISPLAY", ":0"))
        lines = done.stderr.splitlines()
        if done.returncode != 101:
            failures.append(f"failing configuration: status {done.returncode}, not 101")
        if len(lines) != 1 or not lines[0].startswith("the generated configuration failed during creation"):
            failures.append(f"failing configuration: standard error was {done.stderr!r}")
        if files_under(home):
            failures.append(f"failing configuration left files: {files_under(home)}")

    # The shell cannot be built (no display).
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(f"{home}/run", mode=0o700)
        done = run(program, home, None)
        lines = done.stderr.splitlines()
        if done.returncode != 101:
            failures.append(f"no display: status {done.returncode}, not 101")
        if not lines or not lines[-1].startswith("error while running Quillmar: "):
            failures.append(f"no display: standard error was {done.stderr!r}")

    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
