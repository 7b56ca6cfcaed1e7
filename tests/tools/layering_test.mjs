// The layers and the command groups, as the build declares them. Each
// layer's DEPS (its quillmar_layer call, or the target_link_libraries of a
// library built from a folder of its own) say which layers its code may
// include; each folder of app/ says, in its quillmar_group call, which other
// folders of app/ it may include, and no group may reach itself through
// them. Each tool (tools/) and bench (bench/) may include what its target
// links and what those may use. Every include of our code is held to these,
// and every path in the architecture page's feature map exists.
//   node layering_test.mjs SOURCE_ROOT
// It needs no build: `make test` runs it before the build (tools/lint
// layering), and ctest runs it too.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { cppSources } from "./cpp_sources.mjs";

const root = resolve(process.argv[2] ?? new URL("../..", import.meta.url).pathname);

// Libraries built from a folder inside a layer's folder, and the program's
// own folder: the folder, the target built from it, where it is built.
const FOLDER_TARGETS = [
  { folder: "shell/gtk", target: "shell_desktop", cmake: "shell/CMakeLists.txt" },
  { folder: "shell/gio", target: "shell_action_signal", cmake: "shell/CMakeLists.txt" },
  { folder: "program", target: "quillmar", cmake: "program/CMakeLists.txt" },
  { folder: "tests/fakes", target: "test_fakes", cmake: "tests/CMakeLists.txt" },
];
// The folders whose targets are read one by one: each target's own sources
// may include what it links and what those may use.
const TARGET_FOLDERS = ["tools", "bench"];
// Includes a target makes of a layer it cannot link: asset-generator packs
// ui/ for config, so it includes config's one header-only piece it shares.
const HEADER_ONLY = { "asset-generator": ["config/perfect_hash.hpp"] };
const CMAKE_KEYWORDS = ["PUBLIC", "PRIVATE", "INTERFACE"];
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
  for (const folder of TARGET_FOLDERS) units.push(...readTargets(base, folder, units));
  return units;
}

// The path without its extension: a header and its source share it.
const stem = (path) => path.replace(/\.[a-z]+$/u, "");

// The targets of one folder's CMakeLists.txt (tools/, bench/): each with the
// sources of its own folder it builds (`files`, stems), the sources elsewhere
// it builds (`sources`), and what it may use: the targets it links and,
// through them, what those may use. A target named with `${…}` (a foreach)
// stands for each source of the folder no other target names, as
// `<prefix><stem>`; a folder unit of all their links holds the headers no
// source claims.
export function readTargets(base, folder, layerUnits = []) {
  const path = join(base, folder, "CMakeLists.txt");
  if (!existsSync(path)) return [];
  const text = readFileSync(path, "utf8");
  const targets = new Map();
  const target = (name) => {
    if (!targets.has(name)) targets.set(name, { name, sources: [], deps: [] });
    return targets.get(name);
  };
  for (const kind of ["add_executable", "add_library"]) {
    for (const [name, ...rest] of calls(text, kind)) {
      const t = target(name);
      for (const word of rest.filter((w) => /\.(c|cc|cpp)$/u.test(w) && !w.startsWith("${source"))) {
        t.sources.push(word.includes("${")
          ? word.replace("${PROJECT_SOURCE_DIR}/", "").replace("${CMAKE_CURRENT_SOURCE_DIR}/", `${folder}/`)
          : `${folder}/${word}`);
      }
    }
  }
  for (const [name, ...rest] of calls(text, "target_link_libraries")) {
    target(name).deps.push(...rest.filter((w) => !CMAKE_KEYWORDS.includes(w)));
  }
  const claimed = new Set([...targets.values()].flatMap((t) => t.sources.map(stem)));
  for (const template of [...targets.values()].filter((t) => t.name.includes("${"))) {
    targets.delete(template.name);
    const prefix = template.name.slice(0, template.name.indexOf("${"));
    for (const entry of readdirSync(join(base, folder))) {
      const source = `${folder}/${entry}`;
      if (!/\.(c|cc|cpp)$/u.test(entry) || claimed.has(stem(source))) continue;
      const own = target(`${prefix}${stem(entry)}`);
      own.sources.push(source);
      own.deps.unshift(...template.deps);
    }
  }
  const known = new Map([...layerUnits, ...targets.values()].map((u) => [u.name, u]));
  const closure = (deps) => {
    const out = new Set();
    const visit = (name) => {
      if (out.has(name)) return;
      out.add(name);
      for (const next of known.get(name)?.deps ?? []) visit(next);
    };
    deps.forEach(visit);
    return [...out];
  };
  const units = [...targets.values()].map((t) => ({
    name: t.name,
    folder,
    files: t.sources.filter((s) => s.startsWith(`${folder}/`)).map(stem),
    sources: t.sources.map(stem),
    deps: closure(t.deps),
  }));
  units.push({ name: folder, folder, deps: closure([...targets.values()].flatMap((t) => t.deps)) });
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

// The unit that builds `path` (or the header beside its source), else the
// unit whose folder holds it most closely, or none.
function unitOf(units, path) {
  const own = units.find((unit) => unit.files?.includes(stem(path)));
  if (own) return own;
  let best = null;
  for (const unit of units.filter((u) => !u.files)) {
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
    // A target's own sources elsewhere, its folder's shared headers, and the
    // header-only includes named above.
    if (from.sources?.includes(stem(included)) || (from.files && to.name === from.folder)) continue;
    if (HEADER_ONLY[from.name]?.includes(included)) continue;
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

// The paths in the rows of the architecture page's feature map (the table
// under "Where each feature lives"): every quoted name with a "/" in it,
// from the source root, and every link, from docs/. None when it has no map.
export function featureMapPaths(text) {
  const start = text.indexOf("\n## Where each feature lives\n");
  if (start < 0) return null;
  const end = text.indexOf("\n## ", start + 1);
  const rows = text.slice(start, end < 0 ? undefined : end).split("\n").filter((l) => l.startsWith("|"));
  const paths = [];
  for (const row of rows.slice(2)) {
    for (const m of row.matchAll(/`([^`\s]+)`/gu)) if (m[1].includes("/")) paths.push(m[1]);
    for (const m of row.matchAll(/\]\(([^)#\s]+)\)/gu)) paths.push(`docs/${m[1]}`);
  }
  return paths;
}

test("every include of a layer is one its DEPS allow", () => {
  const units = readUnits(root);
  assert.ok(units.some((u) => u.name === "core"), "the layers are read from their CMakeLists.txt");
  for (const name of ["quillmar-invoke", "bench_browse"]) {
    assert.ok(units.some((u) => u.name === name), `${name} is read from its CMakeLists.txt`);
  }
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

test("every path in the architecture page's feature map exists", () => {
  const paths = featureMapPaths(readFileSync(join(root, "docs", "architecture.md"), "utf8"));
  assert.ok(paths?.length, "docs/architecture.md has its feature map");
  assert.deepEqual(paths.filter((path) => !existsSync(join(root, path))), []);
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
  // A tool or bench: what it links and what those may use, its own sources
  // elsewhere, its folder's shared headers.
  const tools = [
    ...units,
    { name: "records", folder: "records", deps: [] },
    {
      name: "tool", folder: "tools", files: ["tools/tool"], sources: ["tools/tool", "app/icons/icons"],
      deps: ["core", "records", "host"],
    },
    { name: "tools", folder: "tools", deps: ["core", "records", "host"] },
  ];
  assert.deepEqual(
    layerFaults(tools, [
      { file: "tools/tool.cpp", line: 1, included: "records/json.hpp" },
      { file: "tools/tool.cpp", line: 2, included: "app/icons/icons.hpp" },
      { file: "tools/tool.cpp", line: 3, included: "tools/shared.hpp" },
      { file: "tools/tool.cpp", line: 4, included: "shell/gtk/gtk_app.hpp" },
    ]),
    ["tools/tool.cpp:4 includes shell/gtk/gtk_app.hpp: tool may use only core, records, host"],
  );
  assert.deepEqual(
    featureMapPaths("\n## Where each feature lives\n\n| a | b |\n|---|---|\n| `x` (`set`) | `ui/x/`, [x.md](x.md) |\n"
      + "\n## Next\n| `no/path` |"),
    ["ui/x/", "docs/x.md"],
  );
  assert.equal(featureMapPaths("## Elsewhere\n"), null);
  const groups = new Map([["main", []], ["servers", ["main", "join"]], ["join", ["main", "servers"]]]);
  assert.equal(groupCycle(groups), "servers -> join -> servers");
  assert.deepEqual(groupFaults(groups, [{ file: "app/main/x.cpp", line: 9, included: "app/servers/y.hpp" }]), [
    "app/main/x.cpp:9 includes app/servers/y.hpp: app/main may use only nothing",
  ]);
});
