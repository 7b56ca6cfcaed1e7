// The arrivals raised, newest first: at most 50 in storage, and those of
// this run in memory too, so that a pop-up or notification still opens its
// server after the stored list was cleared or could not be written.
import { GAMES } from "../../lib/catalog.js";
import { readJson, writeJson } from "../../lib/storage.js";
import { validQueryPort } from "./player-alerts.js";

export const ARRIVALS_KEY = "quillmar.arrival-events";
export const LIMIT = 50;

const thisRun = [];

function clean(event) {
  if (!event || typeof event !== "object") return null;
  if (typeof event.id !== "string" || !GAMES.includes(event.game)) return null;
  if (typeof event.address !== "string" || typeof event.hostname !== "string") return null;
  if (!validQueryPort(event.queryPort) || !Number.isInteger(event.count) || event.count <= 0) return null;
  if (!Number.isFinite(event.at) || typeof event.read !== "boolean") return null;
  return { ...event, detail: typeof event.detail === "string" ? event.detail : null };
}

export function arrivals() {
  const stored = readJson(ARRIVALS_KEY, []);
  if (!Array.isArray(stored)) return [];
  return stored.map(clean).filter(Boolean).slice(0, LIMIT);
}

function newId() {
  if (globalThis.crypto && typeof globalThis.crypto.randomUUID === "function") return globalThis.crypto.randomUUID();
  return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (c) => {
    const r = Math.floor(Math.random() * 16);
    return (c === "x" ? r : (r % 4) + 8).toString(16);
  });
}

// Records an arrival of a watch; the event, or null for an unknown game or a
// count below 1.
export function recordArrival(watch, count, detail, now = Date.now()) {
  if (!watch || !GAMES.includes(watch.game) || !Number.isInteger(count) || count < 1) return null;
  const event = {
    id: newId(),
    game: watch.game,
    address: watch.address,
    queryPort: watch.queryPort,
    hostname: watch.hostname,
    count,
    detail: typeof detail === "string" ? detail : null,
    at: now,
    read: false,
  };
  thisRun.unshift(event);
  if (thisRun.length > LIMIT) thisRun.length = LIMIT;
  writeJson(ARRIVALS_KEY, [event, ...arrivals()].slice(0, LIMIT));
  return event;
}

// This run's events first, then the stored ones.
export function findArrival(id) {
  return thisRun.find((e) => e.id === id) ?? arrivals().find((e) => e.id === id) ?? null;
}

export function unreadCount() {
  return arrivals().filter((e) => !e.read).length;
}

export function markAllRead() {
  const list = arrivals();
  if (list.every((e) => e.read)) return true;
  return writeJson(ARRIVALS_KEY, list.map((e) => ({ ...e, read: true })));
}

export function clearArrivals() {
  return writeJson(ARRIVALS_KEY, []);
}

// The newest arrival time per watch ("game|address").
export function lastArrivals() {
  const out = new Map();
  for (const e of arrivals()) {
    const key = `${e.game}|${e.address}`;
    if (!out.has(key) || out.get(key) < e.at) out.set(key, e.at);
  }
  return out;
}

export function forgetThisRun() {
  thisRun.length = 0;
}
