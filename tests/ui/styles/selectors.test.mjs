import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";

const UI = new URL("../../../ui/", import.meta.url);

// Every sheet the pages load, the features' own included.
function sheets() {
  const found = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(new URL(`${entry.name}/`, folder));
      else if (entry.name.endsWith(".css")) found.push([new URL(entry.name, folder), entry.name]);
    }
  };
  walk(UI);
  return found;
}

// Each selector of each rule, comments and declarations taken out.
function selectors(css) {
  return css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\{[^{}]*\}/g, "\n").replace(/@[^{\n]*\{/g, "\n")
    .split(/[\n,]/).map((selector) => selector.trim()).filter(Boolean);
}

test("no sheet styles the ::before and ::after of every element", () => {
  // Such a rule makes the engine work out both pseudo-elements' styles for
  // each element at every style change: a third of a long list's style
  // time, spent on pseudo-elements that are never drawn.
  const universal = /^(\*|:[a-z-]+(\([^)]*\))?)*::?(before|after)\b/;
  const offending = [];
  for (const [url, name] of sheets()) {
    for (const selector of selectors(readFileSync(url, "utf8"))) {
      if (universal.test(selector)) offending.push(`${name}: ${selector}`);
    }
  }
  assert.ok(sheets().length > 5);
  assert.deepEqual(offending, []);
});
