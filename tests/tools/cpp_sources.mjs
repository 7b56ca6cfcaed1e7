// The C++ files below a folder, for the tests that read the sources as text:
// every .cpp and .hpp, twelve folders deep at most, outside node_modules and
// the fuzz corpora and test data.
import { readdirSync } from "node:fs";
import { join } from "node:path";

export function* cppSources(folder, depth = 0) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    const path = join(folder, entry.name);
    if (entry.isDirectory() && depth < 12 && !["node_modules", "corpus", "data"].includes(entry.name)) {
      yield* cppSources(path, depth + 1);
    } else if (entry.isFile() && /\.(cpp|hpp)$/u.test(entry.name)) {
      yield path;
    }
  }
}
