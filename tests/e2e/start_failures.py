#!/usr/bin/env python3
"""Start-up failures end the process with status 101 and one line on
standard error, before any window or file of the program exists; --help and
--version answer on standard output with status 0, with no display either;
an argument the program does not know ends it with status 2 and the usage.

Usage: start_failures.py <program with a failing configuration> <program>
"""
import os
import subprocess
import sys
import tempfile


def run(program, home, display, *args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_DATA_HOME": f"{home}/data", "XDG_CONFIG_HOME": f"{home}/config",
           "XDG_CACHE_HOME": f"{home}/cache", "XDG_STATE_HOME": f"{home}/state",
           "XDG_RUNTIME_DIR": f"{home}/run", "NO_AT_BRIDGE": "1"}
    if display:
        env["DISPLAY"] = display
    return subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)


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

    # The information requests need neither a display nor a running copy,
    # and leave nothing behind.
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(f"{home}/run", mode=0o700)
        for flag in ("--help", "-h"):
            helped = run(program, home, None, flag)
            if helped.returncode != 0 or helped.stderr:
                failures.append(f"{flag}: status {helped.returncode}, standard error {helped.stderr!r}")
            if not helped.stdout.startswith("Usage: quillmar") or "--background" not in helped.stdout:
                failures.append(f"{flag}: standard output was {helped.stdout!r}")
        version = run(program, home, None, "--version")
        if version.returncode != 0 or version.stderr:
            failures.append(f"--version: status {version.returncode}, standard error {version.stderr!r}")
        if not version.stdout.startswith("Quillmar ") or len(version.stdout.splitlines()) != 1:
            failures.append(f"--version: standard output was {version.stdout!r}")
        if files_under(home):
            failures.append(f"--help and --version left files: {files_under(home)}")

    # An argument the program does not know is refused with the usage on
    # standard error and status 2, even with a display, before anything runs.
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(f"{home}/run", mode=0o700)
        for args, said in ((["--bogus"], "unknown option '--bogus'"),
                           (["--background", "--Background"], "unknown option '--Background'"),
                           (["servers"], "unexpected argument 'servers'")):
            done = run(program, home, os.environ.get("DISPLAY", ":0"), *args)
            if done.returncode != 2 or done.stdout:
                failures.append(f"{args}: status {done.returncode}, standard output {done.stdout!r}")
            if not done.stderr.startswith(f"quillmar: {said}\n") or "Usage: quillmar" not in done.stderr:
                failures.append(f"{args}: standard error was {done.stderr!r}")
        if files_under(home):
            failures.append(f"unknown arguments left files: {files_under(home)}")

    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
