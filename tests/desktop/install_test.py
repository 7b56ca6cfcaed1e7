#!/usr/bin/env python3
"""`cmake --install` into a fresh prefix puts the program, stripped, its
desktop entry and its icons where the desktop looks for them: bin/quillmar,
share/applications/org.quillmar.launcher.desktop naming that program and
icon, the icon as PNG at each usual size (the size it says it is) and as SVG.

  install_test.py <build folder>
      installs the given build.
  install_test.py --readme <source folder> <work folder>
      does what the README says in a fresh copy of the source's files (those
      git tracks or would track, as a clone holds them): the build of
      `make run` without its start (`make program`, which `make run` runs
      first), then the README's install line with --prefix; and an install
      from a build that lacks one of the files copies nothing.
"""
import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import struct
import xml.etree.ElementTree as ElementTree

APP_ID = "org.quillmar.launcher"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SKIP = 77


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def section_names(program):
    done = subprocess.run(["readelf", "-W", "-S", program], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        return None
    return set(re.findall(r"\]\s+(\.\S+)", done.stdout))


def installed_files(prefix):
    found = []
    for folder, _, files in os.walk(prefix):
        found += [os.path.relpath(os.path.join(folder, name), prefix) for name in files]
    return sorted(found)


def check_prefix(prefix, source=None):
    """What is wrong with an install into `prefix`; the entry and the SVG are
    compared with the source's when it is given."""
    failures = []
    program = os.path.join(prefix, "bin", "quillmar")
    if not os.access(program, os.X_OK):
        failures.append("bin/quillmar is missing or not executable")
    else:
        sections = section_names(program)
        if sections is None:
            failures.append("readelf cannot read bin/quillmar")
        elif ".symtab" in sections or any(name.startswith(".debug") for name in sections):
            failures.append(f"bin/quillmar is not stripped: {sorted(n for n in sections if n.startswith('.debug') or n == '.symtab')}")

    entry_path = os.path.join(prefix, "share", "applications", f"{APP_ID}.desktop")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    if not entry.read(entry_path):
        failures.append(f"no desktop entry at share/applications/{APP_ID}.desktop")
    else:
        group = entry["Desktop Entry"]
        if group.get("Exec", "").split()[0:1] != ["quillmar"]:
            failures.append(f"Exec is {group.get('Exec')!r}, not the installed program")
        if group.get("Icon") != APP_ID:
            failures.append(f"Icon is {group.get('Icon')!r}, not {APP_ID}")
        if group.get("StartupWMClass") != APP_ID:
            failures.append(f"StartupWMClass is {group.get('StartupWMClass')!r}, not {APP_ID}")

    icons = os.path.join(prefix, "share", "icons", "hicolor")
    for size in SIZES:
        path = os.path.join(icons, f"{size}x{size}", "apps", f"{APP_ID}.png")
        if not os.path.isfile(path):
            failures.append(f"no {size}x{size} icon")
        elif png_size(path) != (size, size):
            failures.append(f"the {size}x{size} icon is {png_size(path)}")
    svg = os.path.join(icons, "scalable", "apps", f"{APP_ID}.svg")
    try:
        root = ElementTree.parse(svg).getroot()
        if root.tag != "{http://www.w3.org/2000/svg}svg":
            failures.append(f"the scalable icon is a {root.tag}, not an SVG")
    except (OSError, ElementTree.ParseError) as error:
        failures.append(f"no readable scalable icon: {error}")

    if source is not None:
        for installed, original in ((entry_path, f"{APP_ID}.desktop"), (svg, f"{APP_ID}.svg")):
            try:
                with open(installed, "rb") as a, open(os.path.join(source, "desktop", original), "rb") as b:
                    if a.read() != b.read():
                        failures.append(f"{os.path.relpath(installed, prefix)} differs from desktop/{original}")
            except OSError:
                pass
    expected = {"bin/quillmar", f"share/applications/{APP_ID}.desktop",
                f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"}
    expected |= {f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in SIZES}
    extra = set(installed_files(prefix)) - expected
    if extra:
        failures.append(f"installed besides: {sorted(extra)}")
    return failures


# A make that runs this test (`make test`) hands its flags and variables
# down through the environment; the README's commands are run as typed.
PARENT_MAKE = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES")


def run(command, cwd=None, timeout=300):
    env = {name: value for name, value in os.environ.items() if name not in PARENT_MAKE}
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout, env=env)


def install_build(build):
    with tempfile.TemporaryDirectory(prefix="quillmar-install-") as prefix:
        done = run(["cmake", "--install", build, "--prefix", prefix])
        if done.returncode != 0:
            print(done.stdout, done.stderr, file=sys.stderr)
            return ["cmake --install failed"]
        return check_prefix(prefix)


def readme_commands(source):
    """The README's install line, as words."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    lines = re.findall(r"`(cmake --install [^`]*)`", text)
    return lines[0].split() if lines else None


def fresh_copy(source, copy):
    """The files a clone of the source's working tree holds."""
    listed = run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"])
    if listed.returncode != 0:
        return False
    for name in sorted(set(filter(None, listed.stdout.split("\0")))):
        origin = os.path.join(source, name)
        if not os.path.lexists(origin):
            continue  # deleted in the working tree
        target = os.path.join(copy, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(origin, target, follow_symlinks=False)
    return True


def make_commands(copy, target):
    done = run(["make", "-n", target], cwd=copy)
    return [line for line in done.stdout.splitlines() if line.strip()] if done.returncode == 0 else None


def readme_install(source, work):
    install = readme_commands(source)
    if install is None:
        return ["the README gives no `cmake --install ...` line"]
    if shutil.which("git") is None or shutil.which("readelf") is None:
        print("git or readelf is missing", file=sys.stderr)
        sys.exit(SKIP)
    shutil.rmtree(work, ignore_errors=True)
    copy = os.path.join(work, "quillmar")
    os.makedirs(copy)
    if not fresh_copy(source, copy):
        print(f"{source} is not a git checkout", file=sys.stderr)
        sys.exit(SKIP)

    # `make run` is `make program` and then the start alone.
    program_steps, run_steps = make_commands(copy, "program"), make_commands(copy, "run")
    if program_steps is None or run_steps is None or run_steps[:-1] != program_steps \
            or not run_steps[-1].startswith("tools/run-program"):
        return [f"`make run` is not `make program` and the start: {run_steps!r} against {program_steps!r}"]
    built = run(["make", "program", "JOBS=2"], cwd=copy, timeout=3000)
    if built.returncode != 0:
        print(built.stdout[-4000:], built.stderr[-4000:], file=sys.stderr)
        return ["make program failed"]

    failures = []
    prefix = os.path.join(work, "prefix")
    done = run(install + ["--prefix", prefix], cwd=copy)
    if done.returncode != 0:
        print(done.stdout, done.stderr, file=sys.stderr)
        return [f"{' '.join(install)} failed after the build of make run"]
    failures += check_prefix(prefix, source=copy)

    # A build that lacks a file it would install: nothing is copied, and the
    # error names the file.
    lacking = os.path.join(copy, "build", "run", "share", "icons", "hicolor", "256x256", "apps", f"{APP_ID}.png")
    os.remove(lacking)
    second = os.path.join(work, "second-prefix")
    done = run(install + ["--prefix", second], cwd=copy)
    if done.returncode == 0:
        failures.append("the install of a build without its 256x256 icon succeeded")
    if os.path.exists(second) and installed_files(second):
        failures.append(f"the failed install copied {installed_files(second)}")
    if lacking not in done.stderr:
        failures.append(f"the failed install does not name the missing icon: {done.stderr!r}")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    if sys.argv[1:2] == ["--readme"]:
        failures = readme_install(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    else:
        failures = install_build(sys.argv[1])
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
