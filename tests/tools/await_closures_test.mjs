// No C++ statement that awaits holds a closure written in place that owns
// what it captures. GCC 12 destroys such a temporary closure twice when it
// sits in a co_await expression, which frees its strings and shared
// pointers twice ("double free"); a closure of references only, or one
// named before the statement, is safe.
//   node await_closures_test.mjs SOURCE_ROOT
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { cppSources } from "./cpp_sources.mjs";

const root = process.argv[2] ?? new URL("../..", import.meta.url).pathname;
const FOLDERS = ["app", "program", "core", "host", "platform", "records", "shell", "tools", "tests", "bench", "config"];

// Comments and string literals blanked, so that their brackets do not count.
function code(text) {
  return text.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|R"\(([\s\S]*?)\)"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])'/gu,
    (m) => m.replace(/[^\n]/gu, " "));
}

// The statement around each co_await: back to the last ; { } and forward to
// the ; at the same depth (a statement is capped at 4000 characters).
function awaitingStatements(text) {
  const out = [];
  for (const m of text.matchAll(/\bco_await\b/gu)) {
    let start = m.index;
    for (let depth = 0, k = m.index - 1; k >= 0 && m.index - k < 4000; k -= 1) {
      const c = text[k];
      if (c === ")" || c === "]") depth += 1;
      else if ((c === "(" || c === "[") && depth > 0) depth -= 1;
      else if ((c === ";" || c === "{" || c === "}") && depth === 0) { start = k + 1; break; }
      start = k;
    }
    let end = m.index;
    for (let depth = 0; end < text.length && end - m.index < 4000; end += 1) {
      const c = text[end];
      if ("([{".includes(c)) depth += 1;
      else if (")]}".includes(c)) { depth -= 1; if (depth < 0) break; }
      else if (c === ";" && depth === 0) break;
    }
    out.push({ at: m.index, text: text.slice(start, end) });
  }
  return out;
}

// The owning captures of each closure written in the statement.
export function owningCaptures(statement) {
  const found = [];
  for (const m of statement.matchAll(/\[([^[\]]*)\]\s*(?:\([^()]*\))?\s*(?:mutable)?\s*(?:->[^{;]*)?\{/gu)) {
    const captures = m[1].split(",").map((c) => c.trim()).filter((c) => c !== "");
    const owning = captures.filter((c) => !(c === "&" || c === "this" || /^&\s*[A-Za-z_]\w*$/u.test(c)));
    // An index like a[i] is no closure: a closure's brackets are followed by
    // its body; a capture list never holds an expression without a name.
    if (owning.length > 0 && captures.every((c) => /^[&=*]?\s*[A-Za-z_]\w*(\s*=.*)?$|^[&=]$|^\*?this$/su.test(c))) {
      found.push(owning.join(", "));
    }
  }
  return found;
}

test("the scanner knows the fault's forms", () => {
  const bad = [
    "auto r = co_await run(pool, [target_text] { return resolve(target_text); });",
    "co_return co_await asio::co_spawn(pool, [work = std::move(work)]() mutable -> asio::awaitable<R> { co_return work(); }, token);",
    "int e = co_await f([sp]() { return sp->size(); });",
  ];
  for (const s of bad) assert.notDeepEqual(awaitingStatements(code(s)).flatMap((st) => owningCaptures(st.text)), [], s);
  const good = [
    "auto r = co_await run(pool, [&target_text] { return resolve(target_text); });",
    "auto r = co_await run(pool, [&] { return x[i]; });",
    "auto job = [text] { return f(text); };\nauto r = co_await run(pool, std::move(job));",
    "co_await run(pool, [this, &a] { return a; });",
  ];
  for (const s of good) assert.deepEqual(awaitingStatements(code(s)).flatMap((st) => owningCaptures(st.text)), [], s);
});

test("no awaiting statement holds a closure that owns its captures", () => {
  const faults = [];
  for (const folder of FOLDERS) {
    for (const path of cppSources(join(root, folder))) {
      if (path.endsWith("await_closures_test.mjs")) continue;
      const text = code(readFileSync(path, "utf8"));
      for (const statement of awaitingStatements(text)) {
        for (const owning of owningCaptures(statement.text)) {
          const line = text.slice(0, statement.at).split("\n").length;
          faults.push(`${relative(root, path)}:${line}: a closure in place owns [${owning}]; capture by reference or name it first`);
        }
      }
    }
  }
  assert.deepEqual(faults, []);
});
