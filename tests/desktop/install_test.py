#!/usr/bin/env python3
"""`cmake --install` into a fresh prefix puts the program, its desktop entry
and its icons where the desktop looks for them: bin/quillmar,
share/applications/org.quillmar.launcher.desktop naming that program and
icon, the icon as PNG at each usual size (the size it says it is) and as SVG.

Usage: install_test.py <build folder>
"""
import configparser
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

APP_ID = "org.quillmar.launcher"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    build = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="quillmar-install-") as prefix:
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True,
                              timeout=300)
        if done.returncode != 0:
            print(done.stdout, done.stderr, file=sys.stderr)
            sys.exit(1)

        program = os.path.join(prefix, "bin", "quillmar")
        if not os.access(program, os.X_OK):
            failures.append("bin/quillmar is missing or not executable")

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

    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
