// The alert pages in the headless browser with a fake backend: the pop-up
// page's stack (five cards as three and "+2 more", the hover pause, reduced
// motion), and on the main page the bell and the Notifications settings.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { artifactsFolder, launch, ORIGIN, pageContext, stopClock } from "../helpers/browser.mjs";
import { INSTALL, openFrame } from "../helpers/frame.mjs";

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => {
  await browser?.close();
});

const card = (n, extra = {}) => ({
  eventId: `ev-${n}`, game: "allied_assault", address: `10.0.0.${n}:12203`, hostname: `Server ${n}`,
  count: n, title: null, detail: n === 1 ? "obj/obj_team2 \u00b7 Objective \u00b7 42 ms" : null, chime: false, ...extra,
});

function popupBackend({ queued }) {
  window.__calls = [];
  window.__listeners = {};
  window.__QUILLMAR__ = {
    invoke: async (name, args) => {
      window.__calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (name === "alert_popup_ready") return queued;
      return null;
    },
    listen: async (event, handler) => {
      window.__listeners[event] = handler;
      return () => {};
    },
  };
}

async function openPopup({ queued = [], reducedMotion = "no-preference" } = {}) {
  const context = await pageContext(browser, { viewport: { width: 360, height: 720 }, reducedMotion });
  await context.addInitScript(popupBackend, { queued });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  // Time moves only when a test says so, however slow the machine is.
  await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await stopClock(page);
  await page.goto(`${ORIGIN}/ui/popup.html`);
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "alert_popup_ready"));
  return { context, page, problems };
}

const cardCount = (page) => page.locator(".popup-card").count();
const fits = (page) => page.evaluate(() => window.__calls.filter((c) => c.name === "fit_alert_popup").map((c) => c.args.height));

test("five cards show as three with \"+2 more\", and leave one after the other", async () => {
  const queued = [1, 2, 3, 4, 5].map((n) => card(n));
  const { context, page, problems } = await openPopup({ queued });
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 3);
  assert.equal(await page.textContent(".popup__more"), "+2 more in Quillmar");
  assert.deepEqual(await page.locator(".popup-card__title").allTextContents(),
    ["5 players on Server 5", "4 players on Server 4", "3 players on Server 3"]);
  assert.ok((await fits(page)).at(-1) > 0);
  await page.screenshot({ path: path.join(artifactsFolder(), "alert-popup-five-cards.png") });

  // Hidden cards keep their time: after 8 s the three shown leave, the two
  // revealed get 8 s of their own.
  await page.clock.runFor(8500);
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 2);
  assert.equal(await page.locator(".popup__more").count(), 0);
  await page.clock.runFor(7000);
  assert.equal(await cardCount(page), 2);
  await page.clock.runFor(2000);
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 0);
  assert.equal((await fits(page)).at(-1), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test("resting the pointer pauses the cards; a test alert has no Join or Snooze", async () => {
  const test = card(9, { address: "", hostname: "", count: 1, title: "Test alert from Quillmar",
    detail: "This is how an alert looks when players join a server you watch." });
  const { context, page } = await openPopup({ queued: [card(1), test] });
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 2);
  const first = page.locator(".popup-card").first();
  assert.equal(await first.locator(".popup-card__title").textContent(), "Test alert from Quillmar");
  assert.equal(await first.locator(".popup-card__actions").count(), 0);
  assert.equal(await first.locator(".popup-card__body").getAttribute("title"), null);
  assert.equal(await page.locator(".popup-card").nth(1).locator(".popup-card__body").getAttribute("title"),
    "Show this server in Quillmar");
  await page.screenshot({ path: path.join(artifactsFolder(), "alert-popup-test-and-player.png") });

  await page.hover("#popup");
  await page.clock.runFor(20_000);
  assert.equal(await cardCount(page), 2);
  await page.mouse.move(0, 700);
  await page.mouse.move(0, 715);
  await page.clock.runFor(7000);
  assert.equal(await cardCount(page), 2, "20 s more after the pause");
  await page.clock.runFor(2000);
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 0);
  await context.close();
});

test("Join, Snooze and a card arriving as an event; under reduced motion cards leave at once", async () => {
  const { context, page } = await openPopup({ queued: [card(2)], reducedMotion: "reduce" });
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 1);
  await page.evaluate((c) => window.__listeners["quillmar://popup-card"]({ payload: c }), card(2, { eventId: "ev-2b", count: 6 }));
  assert.equal(await cardCount(page), 1, "a second alert of a server replaces its card");
  assert.equal(await page.textContent(".popup-card__title"), "6 players on Server 2");
  await page.click("text=Join");
  await page.clock.runFor(1);
  await page.waitForFunction(() => document.querySelectorAll(".popup-card").length === 0);
  await page.evaluate((c) => window.__listeners["quillmar://popup-card"]({ payload: c }), card(3));
  await page.click("text=Snooze 1 hour");
  const actions = await page.evaluate(() => window.__calls.filter((c) => c.name === "alert_popup_action").map((c) => c.args));
  assert.deepEqual(actions, [{ action: "join", eventId: "ev-2b" }, { action: "snooze", eventId: "" }]);
  assert.equal(await cardCount(page), 0);
  assert.equal((await fits(page)).at(-1), 0);
  await context.close();
});

test("the bell lists arrivals and the Notifications settings show their controls", async () => {
  // The page's clock starts at 09:00 and runs; it is stopped at 09:10
  // before the list is drawn, so "5 min ago" holds however slow the load.
  const now = Date.parse("2026-03-01T09:10:00Z");
  const events = [
    { id: "a", game: "allied_assault", address: "10.0.0.1:12203", queryPort: 12300, hostname: "Omaha", count: 3,
      detail: "obj/obj_team2 \u00b7 Objective \u00b7 42 ms", at: now - 5 * 60_000, read: false },
    { id: "b", game: "spearhead", address: "10.0.0.2:12203", queryPort: 12300, hostname: "Utah", count: 1,
      detail: null, at: now - 3 * 3600_000, read: false },
  ];
  const { context, page, problems } = await openFrame(browser, {
    landed: true,
    clock: true,
    storage: { "quillmar.arrival-events": JSON.stringify(events) },
    answers: { popup_supported: { value: true }, read_watched_server: { value: null },
      detect_install: { value: null }, set_tray_tooltip: { value: null } },
  });
  await stopClock(page, now);
  await page.evaluate(async (install) => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.install = install; });
  }, INSTALL);
  assert.equal(await page.getAttribute("#arrival-events-btn", "aria-label"), "Player alerts, 2 unread");
  assert.equal(await page.textContent("#arrival-unread"), "2");
  await page.click("#arrival-events-btn");
  await page.waitForSelector(".popover .arrival");
  const rows = await page.locator(".popover .arrival").allTextContents();
  assert.equal(rows.length, 2);
  assert.match(rows[0], /^3 players on Omaha/);
  assert.match(rows[0], /Allied Assault · 5 min ago · obj\/obj_team2 · Objective · 42 ms/);
  assert.match(rows[1], /Spearhead · 3h ago/);
  assert.equal(await page.locator(".popover .arrival--unread").count(), 2);
  await page.screenshot({ path: path.join(artifactsFolder(), "alerts-bell.png") });
  await page.keyboard.press("Escape");
  assert.equal(await page.textContent("#arrival-unread"), "");

  await page.click("#settings-btn");
  await page.waitForFunction(() => document.getElementById("info-dialog").open);
  const text = await page.textContent("#info-dialog-body");
  for (const expected of ["Notifications", "Notify me when players join a watched server", "Show alerts as",
    "Quillmar pop-up (recommended)", "Send test alert", "New watches notify at", "Wait before alerting again for a server",
    "Play a sound with each alert", "Don't notify while the game is running", "Keep watching when I close the window",
    "Manage watched servers"]) {
    assert.ok(text.includes(expected), expected);
  }
  await page.uncheck("#settings-alerts-enabled");
  assert.equal(await page.isDisabled("#settings-alert-sound"), true);
  assert.equal(await page.isDisabled("#settings-close-to-tray"), false);
  await page.screenshot({ path: path.join(artifactsFolder(), "alerts-settings.png") });
  assert.deepEqual(problems, []);
  await context.close();
});

test("Settings' close hint follows the desktop: the icon, the applications menu, or a second start", async () => {
  const AREA = "Closing the window leaves Quillmar in the notification area. Right-click its icon to quit.";
  const sight = (way) => `Closing the window leaves Quillmar running out of sight. ${way} To quit, choose `
    + "\"Quit Quillmar\" in the More menu or press Ctrl+Q.";
  const MENU = "Open Quillmar from the applications menu to bring its window back.";
  const AGAIN = "Start Quillmar again to bring its window back.";
  const cases = [
    { payload: null, hint: AREA },
    { payload: { icon: true }, hint: AREA },
    { payload: { icon: false }, hint: sight(MENU) },
    { payload: { icon: false, applicationsMenu: false }, hint: sight(AGAIN) },
    // Before any close, as the shell answered the switch at start.
    { answer: { notificationArea: true, applicationsMenu: false }, hint: AREA },
    { answer: { notificationArea: false, applicationsMenu: true }, hint: sight(MENU) },
    { answer: { notificationArea: false, applicationsMenu: false }, hint: sight(AGAIN) },
  ];
  for (const { payload, answer = null, hint } of cases) {
    const { context, page, problems, emit } = await openFrame(browser, {
      landed: true,
      storage: { "quillmar.preferences": JSON.stringify({ closeToTray: true, trayChosen: true }) },
      answers: { popup_supported: { value: true }, detect_install: { value: null },
        set_close_to_tray: { value: answer }, set_tray_tooltip: { value: null }, send_quillmar_notice: { value: null } },
    });
    await page.evaluate(async (install) => {
      const { update } = await import("/ui/lib/store.js");
      update((s) => { s.install = install; });
    }, INSTALL);
    // The window was hidden once; the shell said whether an icon was left.
    if (payload) await emit("quillmar://hidden-to-tray", payload);
    await page.click("#settings-btn");
    await page.waitForFunction(() => document.getElementById("info-dialog").open);
    const hints = await page.locator("#info-dialog-body .settings__hint").allTextContents();
    assert.ok(hints.includes(hint), `${JSON.stringify(payload ?? answer)}: ${JSON.stringify(hints)}`);
    if (payload?.icon === false) {
      await page.screenshot({ path: path.join(artifactsFolder(), "alerts-settings-no-tray.png") });
    }
    assert.deepEqual(problems, []);
    await context.close();
  }
});

// A sign-in start keeps the window out of sight only while close-to-tray is
// on: the sign-in switch shows only then (and only once its state is known),
// and turning close-to-tray off also turns a sign-in start off.
test("Settings shows the sign-in switch only while close-to-tray is on", async () => {
  const { context, page, problems } = await openFrame(browser, {
    landed: true,
    storage: { "quillmar.preferences": JSON.stringify({ closeToTray: false, trayChosen: true }) },
    answers: { popup_supported: { value: true }, detect_install: { value: null }, start_at_login: { value: false },
      set_start_at_login: { value: null },
      set_close_to_tray: { value: { notificationArea: false, applicationsMenu: true } },
      set_tray_tooltip: { value: null } },
  });
  await page.evaluate(async (install) => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.install = install; });
  }, INSTALL);
  await page.click("#settings-btn");
  await page.waitForFunction(() => document.getElementById("info-dialog").open);
  const signIn = () => page.$$eval("#settings-start-at-login", (boxes) => boxes.map((box) => box.checked));
  assert.deepEqual(await signIn(), [], "close-to-tray off: no sign-in switch");

  await page.check("#settings-close-to-tray");
  await page.waitForFunction(() => document.getElementById("settings-start-at-login") !== null);
  assert.deepEqual(await signIn(), [false]);
  // The answer read afterwards (false) is what the switch shows.
  await page.click("#settings-start-at-login");
  const asked = () => page.evaluate(() => window.__calls.filter((c) => c.name === "set_start_at_login")
    .map((c) => c.args.enabled));
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "set_start_at_login"));
  assert.deepEqual(await asked(), [true]);

  await page.uncheck("#settings-close-to-tray");
  await page.waitForFunction(() => document.getElementById("settings-start-at-login") === null);
  assert.deepEqual(await signIn(), []);
  assert.deepEqual(problems, []);
  await context.close();
});
