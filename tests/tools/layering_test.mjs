// The layers and the command groups, as the build declares them. Each
// layer's DEPS (its quillmar_layer call, or the target_link_libraries of a
// library built from a folder of its own) say which layers its code may
// include; each folder of app/ says, in its quillmar_group call, which other
// folders of app/ it may include, and no group may reach itself through
// them. Every include of our code is held to these.
//   node layering_test.mjs SOURCE_ROOT
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { cppSources } from "./cpp_sources.mjs";

const root = process.argv[2] ?? new URL("../..", import.meta.url).pathname;

// Libraries built from a folder inside a layer's folder, and the program's
// own folder: the folder, the target built from it, where it is built.
const FOLDER_TARGETS = [
  { folder: "shell/gtk", target: "shell_desktop", cmake: "shell/CMakeLists.txt" },
  { folder: "shell/gio", target: "shell_action_signal", cmake: "shell/CMakeLists.txt" },
  { folder: "program", target: "quillmar", cmake: "program/CMakeLists.txt" },
];
const LAYER_FOLDERS = ["records", "config", "host", "core", "platform", "shell", "app"];

// The calls of one function in a CMake file: the words inside its brackets.
function calls(text, name) {
  const code = text.replace(/#[^\n]*/gu, "");
  const out = [];
  for (const m of code.matchAll(new RegExp(`\\b${name}\\s*\\(([^)]*)\\)`, "gu"))) {
    out.push(m[1].split(/\s+/u).filter(Boolean));
  }
  return out;
}

// The units: each layer and folder-built library with its folder and the
// targets its code may use.
export function readUnits(base) {
  const units = [];
  for (const folder of LAYER_FOLDERS) {
    const text = readFileSync(join(base, folder, "CMakeLists.txt"), "utf8");
    for (const words of calls(text, "quillmar_layer")) {
      const [name, ...rest] = words;
      const deps = [];
      let inDeps = false;
      for (const w of rest) {
        if (w === "DEPS") inDeps = true;
        else if (w === "EXCLUDE") inDeps = false;
        else if (inDeps) deps.push(w);
      }
      units.push({ name, folder, deps });
    }
  }
  for (const { folder, target, cmake } of FOLDER_TARGETS) {
    const path = join(base, cmake);
    if (!existsSync(path)) continue;
    const deps = [];
    for (const words of calls(readFileSync(path, "utf8"), "target_link_libraries")) {
      if (words[0] !== target) continue;
      deps.push(...words.slice(1).filter((w) => !["PUBLIC", "PRIVATE", "INTERFACE"].includes(w)));
    }
    units.push({ name: target, folder, deps });
  }
  return units;
}

// The command groups of app/: each folder's allowed folders.
export function readGroups(base) {
  const text = readFileSync(join(base, "app", "CMakeLists.txt"), "utf8");
  const groups = new Map();
  for (const words of calls(text, "quillmar_group")) {
    const [name, ...rest] = words;
    groups.set(name, rest.filter((w) => w !== "DEPS"));
  }
  return groups;
}

// Every include of our code in the units' folders: the including file
// (relative), its line, and the included path.
export function readIncludes(base, units) {
  const out = [];
  const folders = [...new Set(units.map((u) => u.folder))];
  const seen = new Set();
  for (const folder of folders) {
    for (const path of cppSources(join(base, folder))) {
      const file = path.slice(base.length).replace(/^\/+/u, "");
      if (seen.has(file)) continue;
      seen.add(file);
      const lines = readFileSync(path, "utf8").split("\n");
      lines.forEach((line, i) => {
        const m = /^\s*#\s*include\s*"([^"]+)"/u.exec(line);
        if (m) out.push({ file, line: i + 1, included: m[1] });
      });
    }
  }
  return out;
}

// The unit whose folder holds `path` most closely, or none.
function unitOf(units, path) {
  let best = null;
  for (const unit of units) {
    if (path === unit.folder || path.startsWith(`${unit.folder}/`)) {
      if (!best || unit.folder.length > best.folder.length) best = unit;
    }
  }
  return best;
}

export function layerFaults(units, includes) {
  const faults = [];
  for (const { file, line, included } of includes) {
    const from = unitOf(units, file);
    const to = unitOf(units, included);
    if (!from || !to || from === to) continue;
    if (!from.deps.includes(to.name)) {
      faults.push(`${file}:${line} includes ${included}: ${from.name} may use only ${from.deps.join(", ")}`);
    }
  }
  return faults;
}

export function groupFaults(groups, includes) {
  const faults = [];
  for (const { file, line, included } of includes) {
    const from = /^app\/([^/]+)\//u.exec(file);
    const to = /^app\/([^/]+)\//u.exec(included);
    if (!from || !to || from[1] === to[1]) continue;
    const deps = groups.get(from[1]);
    if (!deps) {
      faults.push(`${file}:${line}: app/${from[1]} has no quillmar_group in app/CMakeLists.txt`);
    } else if (!groups.has(to[1])) {
      faults.push(`${file}:${line} includes ${included}: app/${to[1]} has no quillmar_group in app/CMakeLists.txt`);
    } else if (!deps.includes(to[1])) {
      faults.push(`${file}:${line} includes ${included}: app/${from[1]} may use only ${deps.join(", ") || "nothing"}`);
    }
  }
  return faults;
}

// A cycle among the declared groups, as "a -> b -> a", or none.
export function groupCycle(groups) {
  const state = new Map();
  const path = [];
  const visit = (name) => {
    state.set(name, "open");
    path.push(name);
    for (const next of groups.get(name) ?? []) {
      if (state.get(next) === "open") return [...path.slice(path.indexOf(next)), next].join(" -> ");
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    path.pop();
    state.set(name, "done");
    return null;
  };
  for (const name of groups.keys()) {
    if (!state.has(name)) {
      const found = visit(name);
      if (found) return found;
    }
  }
  return null;
}

test("every include of a layer is one its DEPS allow", () => {
  const units = readUnits(root);
  assert.ok(units.some((u) => u.name === "core"), "the layers are read from their CMakeLists.txt");
  assert.deepEqual(layerFaults(units, readIncludes(root, units)), []);
});

test("every include between folders of app/ is one its group allows, without a cycle", () => {
  const groups = readGroups(root);
  assert.ok(groups.has("main"), "the groups are read from app/CMakeLists.txt");
  const units = readUnits(root).filter((u) => u.name === "app");
  assert.deepEqual(groupFaults(groups, readIncludes(root, units)), []);
  assert.equal(groupCycle(groups), null);
  for (const entry of readdirSync(join(root, "app"), { withFileTypes: true })) {
    if (entry.isDirectory()) assert.ok(groups.has(entry.name), `app/${entry.name} has no quillmar_group`);
  }
});

test("the checks themselves: a wrong include and a cycle are found", () => {
  const units = [
    { name: "core", folder: "core", deps: ["records", "host"] },
    { name: "config", folder: "config", deps: ["records"] },
    { name: "shell", folder: "shell", deps: ["config"] },
    { name: "shell_desktop", folder: "shell/gtk", deps: ["shell"] },
  ];
  assert.deepEqual(
    layerFaults(units, [
      { file: "core/a.hpp", line: 3, included: "config/b.hpp" },
      { file: "shell/gtk/w.cpp", line: 1, included: "shell/app.hpp" },
      { file: "shell/router.cpp", line: 2, included: "shell/gtk/gtk_app.hpp" },
    ]),
    [
      "core/a.hpp:3 includes config/b.hpp: core may use only records, host",
      "shell/router.cpp:2 includes shell/gtk/gtk_app.hpp: shell may use only config",
    ],
  );
  const groups = new Map([["main", []], ["servers", ["main", "join"]], ["join", ["main", "servers"]]]);
  assert.equal(groupCycle(groups), "servers -> join -> servers");
  assert.deepEqual(groupFaults(groups, [{ file: "app/main/x.cpp", line: 9, included: "app/servers/y.hpp" }]), [
    "app/main/x.cpp:9 includes app/servers/y.hpp: app/main may use only nothing",
  ]);
});
