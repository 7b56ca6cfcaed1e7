import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

const sheet = (name) => readFileSync(new URL(`../../../ui/styles/${name}`, import.meta.url), "utf8");

function tokens() {
  const values = {};
  for (const [, name, value] of sheet("tokens.css").matchAll(/--([a-z0-9-]+):\s*([^;]+);/g)) {
    values[name] = value.trim();
  }
  return values;
}

function luminance(hex) {
  const channels = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255)
    .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2];
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test("every text colour clears 4.5:1 on the surfaces, as the token table states", () => {
  const t = tokens();
  const surfaces = [t.bg, t.panel, t.rise];
  const stated = {
    ink: [14.29, 13.16, 11.81], dim: [6.88, 6.33, 5.68], faint: [5.73, 5.27, 4.73],
    brass: [8.14, 7.49, 6.72], "ok-text": [8.61, 7.92, 7.11], "warn-text": [8.29, 7.63, 6.85],
    "bad-text": [6.57, 6.05, 5.43],
  };
  for (const [name, ratios] of Object.entries(stated)) {
    surfaces.forEach((surface, index) => {
      const ratio = contrast(t[name], surface);
      assert.ok(ratio >= 4.5, `--${name} on surface ${index}: ${ratio.toFixed(2)}`);
      assert.ok(Math.abs(ratio - ratios[index]) < 0.02, `--${name} on surface ${index}: ${ratio.toFixed(2)}`);
    });
  }
  assert.ok(contrast(t["brass-ink"], t.brass) >= 7.9);
  assert.ok(contrast(t["faint-deco"], t.bg) < 4.5, "the decorative grey is below the text threshold");
  assert.ok(contrast(t.bad, t.bg) < 4.5, "which is why the plain --bad is never on type");
});

test("the sheets use the decorative grey and the plain state colours for no text but disabled controls", () => {
  // Disabled controls and the unset favourite and watch marks (a glyph, not text).
  const allowed = /(:disabled|\[aria-disabled="true"\]|^\.mark$)/;
  for (const name of ["base.css", "components.css", "shell.css", "popup.css"]) {
    const rules = sheet(name).replace(/\/\*[\s\S]*?\*\//g, "").split("}").map((rule) => rule.trim()).filter(Boolean);
    for (const rule of rules) {
      const [selector, body = ""] = rule.split("{");
      for (const [, value] of body.matchAll(/(?:^|;|\s)color:\s*([^;]+)/g)) {
        const colour = value.trim();
        if (/var\(--(bad|ok|warn)\)/.test(colour)) assert.fail(`${name}: ${selector.trim()} sets text in a plain state colour`);
        if (colour === "var(--faint-deco)") {
          assert.match(selector.trim(), allowed, `${name}: ${selector.trim()} puts --faint-deco on text`);
        }
      }
    }
  }
});

test("each type face role names a Linux face first, from a package the program installs, then the Windows faces", () => {
  const t = tokens();
  const packages = readFileSync(new URL("../../../tools/debian-packages.txt", import.meta.url), "utf8")
    .split("\n").map((line) => line.replace(/#.*/, "").trim()).filter(Boolean);
  // The Debian package that brings each Linux face.
  const linuxFaces = {
    Cantarell: "fonts-cantarell", "Noto Sans Display": "fonts-noto-core", "Noto Sans": "fonts-noto-core",
    "DejaVu Sans": "fonts-dejavu-core", "JetBrains Mono": "fonts-jetbrains-mono",
    "DejaVu Sans Mono": "fonts-dejavu-core",
  };
  const windowsFaces = { "face-display": "Bahnschrift", "face-ui": "Segoe UI Variable Text", "face-data": "Cascadia Mono" };
  for (const [role, windows] of Object.entries(windowsFaces)) {
    const faces = t[role].split(",").map((face) => face.trim().replace(/^"|"$/g, ""));
    assert.ok(faces[0] in linuxFaces, `--${role} starts with ${faces[0]}, not a Linux face`);
    assert.ok(packages.includes(linuxFaces[faces[0]]), `${linuxFaces[faces[0]]} is not in tools/debian-packages.txt`);
    const firstWindows = faces.indexOf(windows);
    assert.ok(firstWindows > 0, `--${role} keeps ${windows}`);
    assert.ok(faces.slice(0, firstWindows).every((face) => face in linuxFaces), `--${role}: Linux faces come first`);
  }
});
