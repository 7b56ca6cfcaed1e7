// The alert pop-up page: a stack of cards, newest on top, three shown; it
// tells the native side its height after every change, or 0 to hide.
import { el, fill } from "../../../lib/dom.js";
import { alertPopupAction, alertPopupReady, fitAlertPopup, listenTo } from "../api.js";
import { playChime } from "../chime.js";
import { addCard, cardTitle, expired, FADE_MS, hiddenCount, removeCard, resume, revealed, SHOWN, TICK_MS }
  from "./popup-stack.js";
import { reportPageError, watchPageErrors } from "../../../lib/page-errors.js";

const root = document.getElementById("popup");
const elements = new Map();
const leaving = new Set();
let stack = [];
let pausedAt = null;

const quiet = (promise) => Promise.resolve(promise).catch(reportPageError);
const reducedMotion = () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)")?.matches === true;

function leave(eventId) {
  if (leaving.has(eventId)) return;
  leaving.add(eventId);
  elements.get(eventId)?.classList.add("popup-card--leaving");
  setTimeout(() => {
    leaving.delete(eventId);
    const before = stack;
    stack = revealed(before, removeCard(before, eventId), Date.now());
    draw();
  }, reducedMotion() ? 0 : FADE_MS);
}

function emptyAndDraw() {
  stack = [];
  draw();
}

function cardElement(card) {
  const withServer = card.address !== "";
  const title = el("span", { className: "popup-card__title" }, card.title ?? cardTitle(card));
  const body = el("button", {
    type: "button",
    className: "popup-card__body",
    title: withServer ? "Show this server in Quillmar" : null,
    onclick: () => { quiet(alertPopupAction("open", card.eventId)); leave(card.eventId); },
  }, title, card.detail ? el("span", { className: "popup-card__detail" }, card.detail) : null);
  const actions = withServer ? el("div", { className: "popup-card__actions" },
    el("button", {
      type: "button",
      className: "btn btn--primary btn--sm",
      onclick: () => { quiet(alertPopupAction("join", card.eventId)); leave(card.eventId); },
    }, "Join"),
    el("button", {
      type: "button",
      className: "btn btn--utility btn--sm",
      title: "No pop-up or notification for an hour. Alerts still appear under the bell.",
      onclick: () => { quiet(alertPopupAction("snooze", "")); emptyAndDraw(); },
    }, "Snooze 1 hour")) : null;
  return el("article", { className: "popup-card", role: "alert", dataset: { eventId: card.eventId } },
    el("div", { className: "popup-card__head" },
      el("span", { className: "popup-card__brand" }, "Quillmar"),
      el("button", {
        type: "button",
        className: "popup-card__dismiss",
        title: "Dismiss",
        "aria-label": "Dismiss",
        onclick: () => leave(card.eventId),
      }, "\u00d7")),
    body, actions);
}

function draw() {
  const ids = new Set(stack.map((c) => c.eventId));
  for (const id of [...elements.keys()]) if (!ids.has(id)) elements.delete(id);
  const shown = stack.slice(0, SHOWN).map((card) => {
    if (!elements.has(card.eventId)) elements.set(card.eventId, cardElement(card));
    return elements.get(card.eventId);
  });
  if (stack.length === 0) pausedAt = null;
  const hidden = hiddenCount(stack);
  fill(root, ...shown, hidden > 0 ? el("button", {
    type: "button",
    className: "popup__more",
    onclick: () => { quiet(alertPopupAction("more", "")); emptyAndDraw(); },
  }, `+${hidden} more in Quillmar`) : null);
  fit();
}

// Tells the native side the cards' height (0 hides the window).
function fit() {
  quiet(fitAlertPopup(stack.length > 0 ? root.getBoundingClientRect().height : 0));
}

function receive(card) {
  if (!card || typeof card !== "object" || typeof card.eventId !== "string") return;
  if (card.chime === true) {
    try {
      playChime();
    } catch (error) {
      // No sound is no reason to miss the card.
      reportPageError(error, "alert chime");
    }
  }
  stack = addCard(stack, card, Date.now());
  draw();
}

function tick() {
  if (pausedAt !== null) return;
  for (const card of expired(stack, Date.now())) leave(card.eventId);
}

async function start() {
  root.addEventListener("pointerenter", () => { pausedAt = Date.now(); });
  root.addEventListener("pointerleave", () => {
    if (pausedAt === null) return;
    stack = resume(stack, Date.now() - pausedAt);
    pausedAt = null;
  });
  setInterval(tick, TICK_MS);
  // Text laid out again (a font arriving, a wider line) changes the height.
  if (typeof ResizeObserver === "function") new ResizeObserver(() => { if (stack.length > 0) fit(); }).observe(root);
  try {
    await listenTo("quillmar://popup-card", receive);
  } catch (error) {
    // Without the bridge nothing arrives.
    reportPageError(error, "alert cards");
  }
  let queued;
  try {
    queued = await alertPopupReady();
  } catch {
    queued = [];
  }
  for (const card of Array.isArray(queued) ? queued : []) receive(card);
}

watchPageErrors();
start();
