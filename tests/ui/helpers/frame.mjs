// Opens the real main page (ui/index.html) in the headless browser with a
// fake backend: the shell's script interface answers from a table, and the
// stand-in features of tests/ui/pages/fake-features.js take the place of
// the landed ones.
import path from "node:path";
import { ORIGIN, REPO, pageContext } from "./browser.mjs";

function installBackend({ answers, storage, config, openerRefuses, version, project }) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  // What the native side hands the page of the build (config/page_facts).
  window.__QUILLMAR_BUILD__ = Object.freeze({ projectUrl: project });
  window.__fakeConfig = config;
  window.__calls = [];
  window.__opened = [];
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: async (name, args) => {
      window.__calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[name];
      if (!answer) throw `Command ${name} not allowed by ACL`;
      if ("error" in answer) throw answer.error;
      return answer.value;
    },
    // Each handler by event, for a test that plays an event to the page.
    listen: async (event, handler) => {
      window.__listeners ??= {};
      (window.__listeners[event] ??= []).push(handler);
      return () => {};
    },
    appVersion: async () => {
      if (version === null) throw "no version";
      return version;
    },
    openUrl: async (url) => {
      if (openerRefuses) throw "Not allowed to open URL";
      window.__opened.push(url);
    },
    setFocus: async () => {},
    requestAttention: async () => {},
  };
}

// The project page the pages are handed by default: any build's.
export const PROJECT_URL = "https://code.example.test/someone/quillmar";

export const INSTALL = Object.freeze({
  root: "/games/mohaa",
  products: ["allied_assault", "spearhead", "breakthrough"],
  playable: ["allied_assault", "spearhead", "breakthrough"],
});

export async function openFrame(browser, {
  answers = {}, storage = {}, config = {}, openerRefuses = false, version = "0.8.0", clock = false,
  viewport = { width: 1200, height: 800 }, landed = false, project = PROJECT_URL,
} = {}) {
  const context = await pageContext(browser, { viewport, reducedMotion: "reduce" });
  if (!landed) {
    await context.route(`${ORIGIN}/ui/features/landed.js`, (route) => route.fulfill({
      path: path.join(REPO, "tests", "ui", "pages", "fake-features.js"),
      contentType: "text/javascript; charset=utf-8",
    }));
  }
  const base = {
    track_event: { value: null },
    app_log_files: { value: { current: "/logs/quillmar.log", previous: "/logs/quillmar.previous.log" } },
    telemetry_status: { value: { available: true, shared: false } },
    start_at_login: { value: false },
  };
  await context.addInitScript(installBackend, {
    answers: { ...base, ...answers }, storage, config, openerRefuses, version, project,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (clock) await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await page.goto(`${ORIGIN}/ui/index.html`);
  if (landed) await page.waitForFunction(() => document.querySelector("#more-btn svg") !== null);
  else await page.waitForFunction(() => Array.isArray(window.__log) && window.__log.includes("detect"));
  const emit = (event, payload) => page.evaluate(([name, value]) => {
    for (const handler of window.__listeners?.[name] ?? []) handler({ payload: value });
  }, [event, payload]);
  return { context, page, problems, emit, log: () => page.evaluate(() => [...window.__log]) };
}
