// The alerts' logic: readings and arrivals, the watch loop, the saved
// watches and arrivals, the texts, the pop-up's stack rules, and delivery
// through a fake shell.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { installDom } from "../helpers/dom.mjs";
import { installFakeShell } from "../helpers/fake-shell.mjs";
import { installStorage } from "../helpers/storage.mjs";

installDom();
installStorage();
const { reloadPreferences, setPreference } = await import("../../../ui/lib/preferences.js");
const { forgetUnsaved } = await import("../../../ui/lib/storage.js");
const { nextReading, startPlayerAlertMonitor } = await import("../../../ui/features/alerts/monitor.js");
const { arrivalDetail, catchUpNotice, watchLine } = await import("../../../ui/features/alerts/format.js");
const watchesModule = await import("../../../ui/features/alerts/player-alerts.js");
const arrivalsModule = await import("../../../ui/features/alerts/arrival-events.js");
const { trayTooltip, hiddenToTrayNotice, noticeHiddenToTray, noticeStartedHidden, startedHiddenNotice } =
  await import("../../../ui/features/alerts/reach.js");
const stack = await import("../../../ui/features/alerts/popup/popup-stack.js");
const { playerAlertsController, setAlertThreshold } = await import("../../../ui/features/alerts/controller.js");

const { saveWatch, watches, WATCHES_KEY } = watchesModule;
const { arrivals, findArrival, recordArrival, clearArrivals, ARRIVALS_KEY } = arrivalsModule;

let storage;
beforeEach(() => {
  storage = installStorage();
  forgetUnsaved();
  reloadPreferences();
});

const watch = (address = "10.0.0.1:12203", extra = {}) =>
  ({ game: "allied_assault", address, queryPort: 12300, hostname: "Omaha", threshold: 1, ...extra });

// Feeds counts through nextReading: which steps are arrivals, and which interrupt.
function run(counts, { threshold = 1, cooldown = 15 * 60_000, step = 60_000 } = {}) {
  let reading = null;
  const out = [];
  counts.forEach((count, i) => {
    const next = nextReading(reading, count, i * step, cooldown, threshold);
    reading = next.reading;
    out.push(next.arrival ? (next.toast ? "toast" : "bell") : "-");
  });
  return out.join(" ");
}

describe("readings", () => {
  test("arrivals cross the threshold from below, bridging two misses", () => {
    const cases = [
      [[3, 5], 4, "- toast"],
      [[5, 6], 4, "- -"],
      [[3, 5, 2, 4], 4, "- toast - bell"],  // the second inside the cooldown stays under the bell
      [[0, null, null, 3], 1, "- - - toast"],
      [[0, null, null, null, 3], 1, "- - - - -"],
      [[4, 4, 4], 1, "- - -"],               // a full server on the first reading never alerts
      [[0, -1, 2], 1, "- - toast"],          // a negative count is a miss
    ];
    for (const [counts, threshold, expected] of cases) {
      assert.equal(run(counts, { threshold }), expected, JSON.stringify(counts));
    }
    // An arrival outside the cooldown interrupts again; one inside does not extend it.
    assert.equal(run([0, 2, 0, 2, 0, 2], { cooldown: 3 * 60_000 }), "- toast - bell - toast");
  });
});

describe("watch loop", () => {
  test("a pass asks each watch in order, retries one miss at once and delivers arrivals", async () => {
    saveWatch(watch("10.0.0.1:1"));
    saveWatch(watch("10.0.0.2:2"));
    const answers = { "10.0.0.1:1": [{ clients: 0 }, { clients: 3 }], "10.0.0.2:2": [null, { clients: 0 }] };
    const asked = [];
    const delivered = [];
    const timers = { setTimeout: () => 1, clearTimeout: () => {} };
    const probe = async (w) => { asked.push(w.address); return answers[w.address].shift() ?? null; };
    const monitor = startPlayerAlertMonitor({
      probe,
      deliver: async (w, count, reading, toast) => { delivered.push([w.address, count, toast]); throw new Error("x"); },
      cooldownMs: () => 0,
      timers,
    });
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(asked, ["10.0.0.1:1", "10.0.0.2:2", "10.0.0.2:2"]);
    monitor.checkNow();
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(delivered, [["10.0.0.1:1", 3, true]]);
    monitor.stop();
  });
});

describe("saved watches and arrivals", () => {
  test("storage that breaks the rules reads as nothing, entry by entry", () => {
    storage.setItem(WATCHES_KEY, JSON.stringify([
      watch(), { ...watch("1.2.3.4:5"), threshold: 3 }, { ...watch("x:1") }, { ...watch("1.2.3.5:5"), queryPort: 0 },
      { ...watch("1.2.3.6:5"), game: "mohaa" },
    ]));
    assert.deepEqual(watches().map((w) => [w.address, w.threshold]), [["10.0.0.1:12203", 1], ["1.2.3.4:5", 1]]);
    storage.setItem(WATCHES_KEY, "{not json");
    assert.deepEqual(watches(), []);
    // Re-adding moves to the end; a refused write is reported.
    assert.equal(saveWatch(watch("1.1.1.1:1")), true);
    assert.equal(saveWatch(watch("2.2.2.2:2")), true);
    assert.equal(saveWatch(watch("1.1.1.1:1")), true);
    assert.deepEqual(watches().map((w) => w.address), ["2.2.2.2:2", "1.1.1.1:1"]);
    storage.failWrites = true;
    assert.equal(saveWatch(watch("3.3.3.3:3")), false);
  });

  test("arrivals keep 50 newest, and this run's stay openable after a clear", () => {
    let first = null;
    for (let i = 0; i < 55; i += 1) {
      const event = recordArrival(watch(), 1 + (i % 3), null, 1000 + i);
      first ??= event;
    }
    assert.equal(arrivals().length, 50);
    assert.equal(arrivals()[0].at, 1054);
    assert.equal(recordArrival(watch(), 0, null), null);
    clearArrivals();
    assert.equal(arrivals().length, 0);
    const latest = recordArrival(watch(), 2, "obj_team2", 2000);
    clearArrivals();
    assert.equal(findArrival(latest.id)?.count, 2);
    assert.equal(findArrival(first.id), null);  // older than this run's 50
    storage.setItem(ARRIVALS_KEY, JSON.stringify([{ id: 7 }, { ...latest, read: "no" }]));
    assert.deepEqual(arrivals(), []);
  });

  test("a threshold change is kept and reported only when it differs", () => {
    const shell = installFakeShell({ track_event: () => null });
    saveWatch(watch());
    assert.equal(setAlertThreshold("allied_assault", "10.0.0.1:12203", 3), false);
    assert.equal(setAlertThreshold("allied_assault", "10.0.0.1:12203", 4), true);
    assert.equal(setAlertThreshold("allied_assault", "10.0.0.1:12203", 4), true);
    assert.deepEqual(shell.calls.map((c) => c.args.event), [{ event: "alert_threshold_changed", threshold: 4 }]);
  });
});

describe("texts", () => {
  test("details, watch lines, the tray and the hidden-to-tray notice", () => {
    assert.equal(arrivalDetail({ map: " obj/obj_team2 ", mode: "Objective", round_trip: 42 }),
      "obj/obj_team2 \u00b7 Objective \u00b7 42 ms");
    assert.equal(arrivalDetail({ map: "", mode: " ", round_trip: null }), "(unnamed) \u00b7 \u2014");
    assert.equal(arrivalDetail({ clients: 2 }), null);
    const now = 10 * 3600_000;
    assert.equal(watchLine({ now }), "Not checked yet");
    assert.equal(watchLine({ reading: { count: null, checkedAt: now }, now }), "No answer just now");
    assert.equal(watchLine({ reading: { count: 0, checkedAt: now - 5 * 60_000 }, threshold: 4, now }),
      "No players 5 min ago \u00b7 notify at 4+");
    assert.equal(watchLine({ reading: { count: 1, checkedAt: now }, lastArrivalAt: now - 2 * 3600_000, now }),
      "1 player just now \u00b7 alerted 2h ago");
    assert.equal(trayTooltip(0, 3), "Quillmar");
    assert.equal(trayTooltip(1, 0), "Quillmar is watching 1 server");
    assert.equal(trayTooltip(2, 1), "Quillmar is watching 2 servers \u00b7 1 unread alert");
    assert.deepEqual(hiddenToTrayNotice(2), { title: "Quillmar is still watching",
      body: "It will tell you when players join your 2 servers. Right-click its icon in the notification area to quit." });
    assert.deepEqual(hiddenToTrayNotice(0), { title: "Quillmar is still running",
      body: "Right-click its icon in the notification area to quit." });
    // No notification area: only the applications menu brings the window
    // back, or, where Quillmar is not installed, starting it again.
    assert.deepEqual(hiddenToTrayNotice(2, false), { title: "Quillmar is still watching",
      body: "It will tell you when players join your 2 servers. Open Quillmar from the applications menu to bring "
        + "its window back." });
    assert.deepEqual(hiddenToTrayNotice(0, false, false), { title: "Quillmar is still running",
      body: "Start Quillmar again to bring its window back." });
    assert.deepEqual(startedHiddenNotice(0, false), { title: "Quillmar is running",
      body: "Start Quillmar again to bring its window back." });
    assert.deepEqual(startedHiddenNotice(1, true), { title: "Quillmar is running",
      body: "It will tell you when players join your 1 server. Open Quillmar from the applications menu to bring "
        + "its window back." });
  });

  test("the first hide says once how the window comes back: by the icon, or with no icon by the menu", async () => {
    const shell = installFakeShell({ send_quillmar_notice: () => null });
    const bodies = () => shell.calls.filter((c) => c.name === "send_quillmar_notice").map((c) => c.args.body);
    await noticeHiddenToTray({ icon: false });
    await noticeHiddenToTray({ icon: false });
    assert.deepEqual(bodies(), ["Open Quillmar from the applications menu to bring its window back."]);
    await noticeHiddenToTray(null);
    await noticeHiddenToTray({ icon: true });
    assert.deepEqual(bodies(), ["Open Quillmar from the applications menu to bring its window back.",
      "Right-click its icon in the notification area to quit."]);
    // Each sign-in start that stayed out of sight says it, as the shell tells.
    await noticeStartedHidden({ applicationsMenu: false });
    assert.deepEqual(shell.calls.filter((c) => c.name === "send_quillmar_notice").slice(2).map((c) => c.args),
      [{ title: "Quillmar is running", body: "Start Quillmar again to bring its window back.", sound: false }]);
  });

  test("the catch-up notice names servers newest first", () => {
    const e = (address, hostname, count, at) => ({ game: "allied_assault", address, hostname, count, at });
    assert.equal(catchUpNotice([]), null);
    assert.deepEqual(catchUpNotice([e("a:1", "Alpha", 1, 5)]),
      { title: "While you were playing", body: "1 player joined Alpha." });
    assert.equal(catchUpNotice([e("a:1", "Alpha", 2, 5), e("b:1", "Bravo", 3, 6), e("a:1", "Alpha", 4, 7)]).body,
      "Players joined 2 servers: Alpha, Bravo.");
    assert.equal(catchUpNotice([e("a:1", "A", 1, 1), e("b:1", "B", 1, 2), e("c:1", "C", 1, 3), e("d:1", "D", 1, 4)]).body,
      "Players joined 4 servers: D, C and 2 more.");
  });
});

describe("pop-up stack", () => {
  const card = (eventId, address = `1.1.1.${eventId}:1`) =>
    ({ eventId: String(eventId), game: "allied_assault", address, hostname: "H", count: 2, title: null, detail: null });

  test("five cards show three; hidden cards start their time when revealed", () => {
    let s = [];
    for (let i = 1; i <= 5; i += 1) s = stack.addCard(s, card(i), 0);
    assert.deepEqual(s.map((c) => c.eventId), ["5", "4", "3", "2", "1"]);
    assert.equal(stack.hiddenCount(s), 2);
    assert.deepEqual(stack.expired(s, 8000).map((c) => c.eventId), ["5", "4", "3"]);
    const before = s;
    s = stack.revealed(before, stack.removeCard(before, "5"), 9000);
    assert.equal(s.find((c) => c.eventId === "2").leavesAt, 17000);
    assert.equal(s.find((c) => c.eventId === "1").leavesAt, 8000);  // still hidden: unchanged
    assert.deepEqual(stack.resume(s, 20000).map((c) => c.leavesAt), [28000, 28000, 37000, 28000]);
  });

  test("a second alert of a server replaces its card; titles count players", () => {
    let s = stack.addCard([], card(1, "9.9.9.9:1"), 0);
    s = stack.addCard(s, card(2), 0);
    s = stack.addCard(s, card(3, "9.9.9.9:1"), 100);
    assert.deepEqual(s.map((c) => c.eventId), ["3", "2"]);
    assert.equal(s[0].leavesAt, 8100);
    const test1 = { ...card("t1", ""), title: "Test" };
    s = stack.addCard(stack.addCard(s, test1, 0), { ...test1, eventId: "t2" }, 0);
    assert.deepEqual(s.map((c) => c.eventId), ["t2", "3", "2"]);
    assert.equal(stack.cardTitle({ count: 1, hostname: "A" }), "1 player on A");
    assert.equal(stack.cardTitle({ count: 3, hostname: "A" }), "3 players on A");
  });
});

describe("delivery", () => {
  test("a refused pop-up falls back to a notification, and its failure is shown", async () => {
    let notify = () => null;
    const shell = installFakeShell({
      popup_supported: () => true,
      show_alert_popup: () => Promise.reject("Window gone"),
      send_player_notification: (args) => notify(args),
      read_watched_server: () => null,
      track_event: () => null,
    });
    const controller = playerAlertsController({}, { setTimeout: () => 1, clearTimeout() {}, setInterval: () => 1,
      clearInterval() {} });
    document.body.innerHTML = '<button id="arrival-events-btn"></button><span id="arrival-unread"></span>';
    controller.start({ openServer: () => {} });
    await controller.popupAvailable();
    await controller.deliverArrival(watch(), 2, { map: "m", mode: "o", round_trip: 5 }, true);
    const sent = shell.calls.find((c) => c.name === "send_player_notification");
    assert.equal(sent.args.hostname, "Omaha");
    assert.equal(sent.args.detail, "m \u00b7 o \u00b7 5 ms");
    const { state } = await import("../../../ui/lib/store.js");
    assert.equal(state.alertError ?? null, null);
    notify = () => Promise.reject("no server");
    await controller.deliverArrival(watch(), 2, null, true);
    assert.equal(state.alertError, "Quillmar could not show a system notification.");
  });

  test("a running game holds arrivals back until one catch-up notice", async () => {
    let running = true;
    const shell = installFakeShell({
      popup_supported: () => true,
      game_client_running: () => running,
      send_quillmar_notice: () => null,
      read_watched_server: () => null,
      show_alert_popup: () => true,
    });
    setPreference("quietWhilePlaying", true);
    const intervals = [];
    const controller = playerAlertsController({}, { setTimeout: () => 1, clearTimeout() {},
      setInterval: (fn) => { intervals.push(fn); return intervals.length; }, clearInterval() {} });
    controller.start({ openServer: () => {} });
    await controller.deliverArrival(watch("1.1.1.1:1", { hostname: "A" }), 2, null, true);
    await controller.deliverArrival(watch("1.1.1.1:1", { hostname: "A" }), 3, null, true);
    await controller.deliverArrival(watch("2.2.2.2:2", { hostname: "B" }), 1, null, true);
    assert.equal(intervals.length, 1);
    assert.equal(shell.calls.filter((c) => c.name === "show_alert_popup").length, 0);
    running = false;
    await intervals[0]();
    const notice = shell.calls.find((c) => c.name === "send_quillmar_notice");
    assert.equal(notice.args.title, "While you were playing");
    assert.match(notice.args.body, /^Players joined 2 servers: (B, A|A, B)\.$/);
  });
});

describe("watching a server", () => {
  const dialogMarkup = `<button id="arrival-events-btn"></button><span id="arrival-unread"></span>
    <dialog id="info-dialog"><h2 id="info-dialog-title"></h2><div id="info-dialog-body"></div></dialog>`;
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  test("the first watch opens the intro, whose test alert goes out as a notice", async () => {
    document.body.innerHTML = dialogMarkup;
    const shell = installFakeShell({
      popup_supported: () => false, read_watched_server: () => null, track_event: () => null,
      start_at_login: () => false, set_close_to_tray: () => null, set_tray_tooltip: () => null,
      send_quillmar_notice: () => null,
    });
    const controller = playerAlertsController({}, { setTimeout: () => 1, clearTimeout() {}, setInterval: () => 1,
      clearInterval() {} });
    controller.start({ openServer: () => {} });
    controller.togglePlayerAlert({ address: "10.0.0.9:12203", server: { endpoint: { query_port: 12300 }, hostname: "Omaha" } });
    await settle();
    assert.equal(document.getElementById("info-dialog-title").textContent, "Player alerts");
    const body = document.getElementById("info-dialog-body");
    assert.match(body.textContent, /checks the servers you watch every minute/);
    assert.match(body.textContent, /Keep watching when I close the window/);
    assert.match(body.textContent, /Start Quillmar in the background when I sign in/);  // tray turned on for the watch
    [...body.querySelectorAll("button")].find((b) => b.textContent === "Send test alert").click();
    await settle();
    await settle();
    assert.match(document.getElementById("info-dialog-body").textContent, /Sent\. If you don't see it/);
    const notice = shell.calls.find((c) => c.name === "send_quillmar_notice");
    assert.deepEqual(notice.args, { title: "Test alert from Quillmar",
      body: "This is how an alert looks when players join a server you watch.", sound: true });
    assert.deepEqual(shell.calls.filter((c) => c.name === "track_event").map((c) => c.args.event),
      [{ event: "alert_watch_added", threshold: 1 }]);
    assert.equal(watches().length, 1);

    // A second toggle unwatches; a row without a query port cannot be watched.
    controller.togglePlayerAlert({ address: "10.0.0.9:12203" });
    assert.equal(watches().length, 0);
    controller.togglePlayerAlert({ address: "10.0.0.8:12203", server: { endpoint: {} } });
    assert.match(document.getElementById("info-dialog-body").textContent, /could not save this server's alert/);
  });

  test("a refused keep-watching is said in the intro, and again when its switch is turned on", async () => {
    document.body.innerHTML = dialogMarkup;
    installFakeShell({
      popup_supported: () => false, read_watched_server: () => null, track_event: () => null,
      start_at_login: () => false, set_close_to_tray: () => Promise.reject("the tray icon could not be made"),
      set_tray_tooltip: () => null, send_quillmar_notice: () => null,
    });
    const controller = playerAlertsController({}, { setTimeout: () => 1, clearTimeout() {}, setInterval: () => 1,
      clearInterval() {} });
    controller.start({ openServer: () => {} });
    controller.togglePlayerAlert({ address: "10.0.0.9:12203", server: { endpoint: { query_port: 12300 }, hostname: "Omaha" } });
    for (let i = 0; i < 5; i += 1) await settle();
    const body = () => document.getElementById("info-dialog-body");
    assert.equal(document.getElementById("info-dialog-title").textContent, "Player alerts");
    assert.match(body().textContent, /could not add its notification-area icon, so closing the window still quits it/);
    const box = () => document.getElementById("intro-close-to-tray");
    assert.equal(box().checked, false);

    box().checked = true;
    box().dispatchEvent(new Event("change"));
    for (let i = 0; i < 5; i += 1) await settle();
    assert.equal(document.getElementById("info-dialog-title").textContent, "Player alerts");
    assert.match(body().textContent, /so closing the window still quits it/);
    assert.equal(box().checked, false);
  });
});
