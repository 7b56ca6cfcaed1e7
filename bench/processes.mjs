// What the benches that start the real program read of its processes in
// /proc: the children of a process and the proportional set size of a whole
// tree.
import { readFileSync, readdirSync } from "node:fs";

// The pids whose parent is `pid`.
export function children(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid) out.push(Number(entry));
    } catch {
      // Gone.
    }
  }
  return out;
}

// The process and every process below it (64 at the most), with their
// proportional set size in kB.
export function footprint(root) {
  const processes = [];
  const queue = [root];
  while (queue.length > 0 && processes.length < 64) {
    const pid = queue.shift();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
      const pss = Number((rollup.match(/^Pss:\s+(\d+)/m) ?? [0, 0])[1]);
      const name = readFileSync(`/proc/${pid}/comm`, "latin1").trim();
      processes.push({ pid, name, pss });
    } catch {
      continue;
    }
    queue.push(...children(pid));
  }
  return { total: processes.reduce((sum, p) => sum + p.pss, 0), processes };
}
