// Headless Chromium (Debian's) driven by playwright-core, serving the repo's
// files under a fixed origin so the pages load as ES modules.
import { chromium } from "playwright-core";
import { readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const ORIGIN = "http://quillmar.test";
export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const CHROMIUM = process.env.QUILLMAR_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run",
];

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
};

export async function launch() {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`Chromium is needed for the page checks: ${CHROMIUM} is missing (tools/install-deps installs it).`);
  }
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

// Serves files under ui/ and tests/ui/ from the repository; nothing else,
// and no request ever leaves the machine.
export async function servePages(context) {
  const allowed = [path.join(REPO, "ui") + path.sep, path.join(REPO, "tests", "ui") + path.sep];
  await context.route("**/*", async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const file = path.resolve(REPO, "." + decodeURIComponent(url.pathname));
    if (!allowed.some((root) => file.startsWith(root))) return route.fulfill({ status: 404, body: "" });
    try {
      const body = await readFile(file);
      return route.fulfill({ status: 200, body, contentType: TYPES[path.extname(file)] ?? "application/octet-stream" });
    } catch {
      return route.fulfill({ status: 404, body: "" });
    }
  });
}

export function artifactsFolder() {
  return process.env.QUILLMAR_TEST_ARTIFACTS ?? path.join(REPO, "build-artifacts", "ui");
}
