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

// How long a load, a wait for the page or an action may take before the
// check fails. The pages' own module loads go through the route below, one
// round trip to this process each; on a machine busy with parallel builds
// and browsers that took more than Playwright's 30 s default.
const PAGE_WAIT_MS = 120_000;

// A browser context for the pages: the repository's files served under the
// fixed origin and every wait bounded by PAGE_WAIT_MS.
export async function pageContext(browser, options = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(PAGE_WAIT_MS);
  context.setDefaultNavigationTimeout(PAGE_WAIT_MS);
  await servePages(context);
  return context;
}

// How far past the page's own time stopClock may stop the clock: more than
// a round trip to the page takes on a starved machine, so the stop is never
// in the page's past by the time it arrives.
const CLOCK_STOP_STEP_MS = 60_000;

// Stops a page's installed clock at `earliest`, or CLOCK_STOP_STEP_MS after
// the page's present time when that is later: the clock runs from install, and
// a slow load can carry the page past any fixed time. Answers the time (ms)
// the clock stopped at, for tests that place events from it.
export async function stopClock(page, earliest = 0) {
  const present = await page.evaluate(() => Date.now());
  const at = Math.max(new Date(earliest).getTime(), present + CLOCK_STOP_STEP_MS);
  await page.clock.pauseAt(new Date(at));
  return at;
}

// Serves files under ui/ and tests/ui/ from the repository; nothing else,
// and no request ever leaves the machine.
async function servePages(context) {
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
