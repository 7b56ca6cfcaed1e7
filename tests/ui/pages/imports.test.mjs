// The main page's module graph, read from the files: every static import
// from ui/app.js resolves to a file under ui/, no module takes part in a
// cycle, and no feature reaches for the feature table, which only the
// composition root reads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { REPO } from "../helpers/browser.mjs";

const UI = path.join(REPO, "ui");
const ROOT = path.join(UI, "app.js");
const TABLE = path.join(UI, "features", "landed.js");

// The specifiers of a module's static imports and re-exports (a dynamic
// import() is not an edge: it loads after the graph has settled).
function staticImports(source) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const found = [];
  const pattern = /(?:^|[;\s])(?:import|export)\s+(?:[\w*${}\s,]+?\s+from\s+)?["']([^"']+)["']/g;
  for (const match of code.matchAll(pattern)) found.push(match[1]);
  return found;
}

function graph() {
  const edges = new Map();
  const pending = [ROOT];
  while (pending.length > 0) {
    const file = pending.pop();
    if (edges.has(file)) continue;
    const targets = staticImports(readFileSync(file, "utf8")).map((specifier) => {
      assert.ok(specifier.startsWith("."), `${path.relative(REPO, file)} imports "${specifier}" by a bare name`);
      const target = path.resolve(path.dirname(file), specifier);
      assert.ok(target.startsWith(UI + path.sep) && existsSync(target),
        `${path.relative(REPO, file)} imports "${specifier}", which is not a file under ui/`);
      return target;
    });
    edges.set(file, targets);
    pending.push(...targets);
  }
  return edges;
}

function firstCycle(edges) {
  const done = new Set();
  const onPath = [];
  const visit = (file) => {
    const at = onPath.indexOf(file);
    if (at >= 0) return [...onPath.slice(at), file];
    if (done.has(file)) return null;
    onPath.push(file);
    for (const next of edges.get(file) ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    onPath.pop();
    done.add(file);
    return null;
  };
  return visit(ROOT);
}

test("the reader finds static imports and re-exports, not dynamic ones or comments", () => {
  const source = [
    "// import { gone } from \"./comment.js\";",
    "/* export * from \"./block.js\"; */",
    "import { a,\n  b } from \"./one.js\";",
    "import * as all from './two.js';",
    "import \"./three.js\";",
    "export { c } from \"./four.js\";",
    "export * from \"./five.js\";",
    "const later = () => import(\"./dynamic.js\");",
    "el(\"p\", null, \"import this from somewhere\");",
  ].join("\n");
  assert.deepEqual(staticImports(source), ["./one.js", "./two.js", "./three.js", "./four.js", "./five.js"]);
});

test("the main page's modules form no cycle, and only the composition root reads the feature table", () => {
  const edges = graph();
  assert.ok(edges.has(TABLE) && edges.has(path.join(UI, "features", "servers", "view.js")), "the walk reaches the features");
  const cycle = firstCycle(edges);
  assert.equal(cycle, null, `an import cycle: ${(cycle ?? []).map((file) => path.relative(UI, file)).join(" -> ")}`);
  const readers = [...edges].filter(([, targets]) => targets.includes(TABLE)).map(([file]) => path.relative(UI, file));
  assert.deepEqual(readers, ["app.js"]);
});
