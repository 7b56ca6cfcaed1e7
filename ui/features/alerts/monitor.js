// The watch loop: every watched server asked once a minute, one after the
// other, and each answer compared with the last known count to find the
// moment players arrive.
import { alertId, watches } from "./player-alerts.js";
import { reportPageError } from "../../lib/page-errors.js";

export const PASS_GAP_MS = 60_000;
export const MISSES_BRIDGED = 2;

// The next reading of one watch, and whether it is an arrival and may
// interrupt the player.
export function nextReading(previous, count, now, cooldownMs, threshold) {
  const before = previous ?? { count: null, checkedAt: null, lastAlertAt: null, known: null, misses: 0 };
  if (!Number.isInteger(count) || count < 0) {
    const misses = (before.misses ?? 0) + 1;
    return {
      reading: {
        count: null,
        checkedAt: now,
        lastAlertAt: before.lastAlertAt ?? null,
        known: misses <= MISSES_BRIDGED ? before.known ?? null : null,
        misses,
      },
      arrival: false,
      toast: false,
    };
  }
  const arrival = Number.isInteger(before.known) && before.known < threshold && count >= threshold;
  const since = Number.isFinite(before.lastAlertAt) ? now - before.lastAlertAt : Infinity;
  const toast = arrival && since >= cooldownMs;
  return {
    reading: { count, checkedAt: now, lastAlertAt: toast ? now : before.lastAlertAt ?? null, known: count, misses: 0 },
    arrival,
    toast,
  };
}

async function askOnce(probe, watch) {
  try {
    return await probe(watch);
  } catch {
    return null;
  }
}

// Starts the loop. `probe(watch)` reads a server (read_watched_server),
// `deliver(watch, count, reading, toast)` handles an arrival, `onReading(id,
// reading)` hears every check (null: forgotten), `cooldownMs()` is read for
// every server.
export function startPlayerAlertMonitor({ probe, deliver, onReading = () => {}, cooldownMs, now = () => Date.now(),
  timers = globalThis }) {
  const readings = new Map();
  let running = false;
  let stopped = false;
  let timer = null;

  async function pass() {
    if (running || stopped) return;
    running = true;
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    try {
      for (const watch of watches()) {
        if (stopped) break;
        let answer = await askOnce(probe, watch);
        if (!answer || !Number.isInteger(answer.clients)) answer = await askOnce(probe, watch);
        const count = answer && Number.isInteger(answer.clients) ? answer.clients : null;
        const id = alertId(watch.game, watch.address);
        const current = watches().find((w) => alertId(w.game, w.address) === id);
        if (!current) {
          readings.delete(id);
          onReading(id, null);
          continue;
        }
        const next = nextReading(readings.get(id), count, now(), cooldownMs(), current.threshold);
        readings.set(id, next.reading);
        onReading(id, next.reading);
        if (next.arrival) {
          try {
            await deliver(current, count, answer, next.toast);
          } catch (error) {
            // A failed delivery never stops the pass.
            reportPageError(error, "player alert delivery");
          }
        }
      }
    } finally {
      running = false;
      if (!stopped) timer = timers.setTimeout(() => { pass(); }, PASS_GAP_MS);
    }
  }

  pass();
  return {
    checkNow() { pass(); },
    forget(id) { readings.delete(id); },
    reading(id) { return readings.get(id) ?? null; },
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
