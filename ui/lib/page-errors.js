// Sends a page's errors to the native log: the uncaught ones, the unhandled
// rejections, and those a feature hands over where it cannot do better than
// leave a trace (reportPageError). Each goes out through log_page_error with
// its message, the first frames of its stack and the page it happened on.
// A page caught in a loop of errors sends a burst, then one every few
// seconds; the rest are dropped, as is anything that cannot be sent.
import { invoke } from "./bridge.js";

export const STACK_FRAMES = 5;
export const MESSAGE_LIMIT = 500;
const FRAME_LIMIT = 200;
const BURST = 5;
const REFILL_MS = 10_000;

let tokens = BURST;
let refilledAt = 0;

function pageName() {
  const path = globalThis.location?.pathname ?? "";
  return path.replace(/^.*\//, "") || "index.html";
}

function allowed(now) {
  if (refilledAt === 0) refilledAt = now;
  const earned = Math.floor((now - refilledAt) / REFILL_MS);
  if (earned > 0) {
    tokens = Math.min(BURST, tokens + earned);
    refilledAt += earned * REFILL_MS;
  }
  if (tokens === 0) return false;
  tokens -= 1;
  return true;
}

function clip(text, limit) {
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}

// The message and the first frames of an error, a rejection's reason or
// anything else thrown.
export function describeError(error) {
  const message = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  const stack = typeof error?.stack === "string" ? error.stack : "";
  const frames = stack
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.startsWith("at ") || /@/.test(line))
    .slice(0, STACK_FRAMES)
    .map((line) => clip(line, FRAME_LIMIT));
  return { message: clip(message, MESSAGE_LIMIT), stack: frames.join("\n") };
}

// Leaves a trace of `error` in the native log; `context` says what failed.
// Never throws and never rejects.
export function reportPageError(error, context = "") {
  if (!allowed(Date.now())) return;
  const { message, stack } = describeError(error);
  const args = { message: context ? clip(`${context}: ${message}`, MESSAGE_LIMIT) : message, stack, page: pageName() };
  try {
    Promise.resolve(invoke("log_page_error", args)).catch(() => false);
  } catch {
    // Outside the program there is no log to write to.
    return;
  }
}

// Sends the page's uncaught errors and unhandled rejections to the log.
export function watchPageErrors(target = globalThis) {
  if (typeof target?.addEventListener !== "function") return;
  target.addEventListener("error", (event) => reportPageError(event?.error ?? event?.message ?? "error"));
  target.addEventListener("unhandledrejection", (event) => reportPageError(event?.reason ?? "rejection"));
}

// Runs a fire-and-forget operation: neither a throw nor a rejection leaves
// it, and either leaves a trace in the log.
export function quietly(operation, ...args) {
  if (typeof operation !== "function") return;
  try {
    const pending = operation(...args);
    if (pending && typeof pending.catch === "function") pending.catch((error) => reportPageError(error));
  } catch (error) {
    reportPageError(error);
  }
}

// Runs an operation whose failure its caller takes for "no answer":
// resolves with the operation's value, or with null when it throws or
// rejects. The error is dropped on purpose, not logged (as `quietly` does):
// the caller words the missing answer itself.
export async function droppingError(operation) {
  try {
    return await operation();
  } catch {
    return null;
  }
}
