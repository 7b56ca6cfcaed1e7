// The titlebar bell: the unread badge and the list of recent arrivals.
import { GAME_LABELS } from "../../lib/catalog.js";
import { el } from "../../lib/dom.js";
import { icon } from "../../lib/icons.js";
import { timeAgo } from "../../lib/format.js";
import { openServerUnavailableReason } from "../../lib/open-server.js";
import { closePopover, openPopover } from "../../lib/popover.js";
import { playableGames } from "../../lib/session.js";
import { state, subscribe } from "../../lib/store.js";
import { arrivals, clearArrivals, markAllRead, unreadCount } from "./arrival-events.js";
import { playersText } from "./format.js";
import { isStale } from "./reach.js";

export const SHOWN_ARRIVALS = 12;
const EMPTY_TEXT = "No alerts yet. Turn on a server's bell and Quillmar tells you here when players join it.";

// `onOpen(event, join)`, `onOpenWatching()`, `onNotificationSettings()`,
// `onRepaint()` (the tray tooltip).
export function bell({ onOpen, onOpenWatching, onNotificationSettings, onRepaint = () => {} }) {
  const button = document.getElementById("arrival-events-btn");
  const badge = document.getElementById("arrival-unread");
  let open = false;
  let rows = [];

  function repaint() {
    const unread = unreadCount();
    if (badge) {
      badge.textContent = unread > 0 ? String(unread) : "";
      badge.classList.toggle("hidden", unread === 0);
    }
    if (button) button.setAttribute("aria-label", unread > 0 ? `Player alerts, ${unread} unread` : "Player alerts");
    onRepaint();
  }

  function openButton(label, event, join, primary) {
    const reason = openServerUnavailableReason(event.game);
    const node = el("button", {
      type: "button",
      className: primary ? "btn btn--primary btn--sm" : "btn btn--ghost btn--sm",
      title: reason,
      "aria-disabled": reason ? "true" : null,
      onclick: () => {
        if (openServerUnavailableReason(event.game)) return;
        closePopover();
        open = false;
        onOpen(event, join);
      },
    }, label);
    node.classList.toggle("is-disabled", Boolean(reason));
    return node;
  }

  function row(event, unread, now) {
    const parts = [];
    const games = playableGames(state.install);
    let when = timeAgo(new Date(event.at).toISOString(), now) ?? "";
    if (games.length > 1) when = `${GAME_LABELS[event.game] ?? event.game} \u00b7 ${when}`;
    parts.push(when);
    if (event.detail) parts.push(event.detail);
    return el("div", {
      role: "listitem",
      className: ["arrival", unread ? "arrival--unread" : "", isStale(event, now) ? "arrival--stale" : ""].join(" ").trim(),
    },
    el("div", { className: "arrival__title" }, el("strong", null, playersText(event.count)), " on ",
      el("span", { title: event.hostname }, event.hostname)),
    el("div", { className: "arrival__meta" }, parts.join(" \u00b7 ")),
    el("div", { className: "arrival__actions" }, openButton("Show", event, false, false), openButton("Join", event, true, true)));
  }

  function list() {
    const now = Date.now();
    const error = typeof state.alertError === "string" ? state.alertError : null;
    const nodes = [el("div", { className: "popover__head" }, el("h3", { className: "popover__title" }, "Player alerts"))];
    if (error) {
      nodes.push(el("p", { className: "error popover__empty" }, `${error} `,
        el("button", { type: "button", className: "btn btn--ghost btn--sm", onclick: onNotificationSettings },
          "Open notification settings")));
    }
    nodes.push(rows.length === 0 ? el("p", { className: "popover__empty" }, EMPTY_TEXT)
      : el("div", { role: "list" }, rows.map(({ event, unread }) => row(event, unread, now))));
    nodes.push(el("div", { className: "popover__foot" },
      el("button", { type: "button", className: "btn btn--ghost btn--sm", onclick: () => {
        closePopover();
        open = false;
        onOpenWatching();
      } }, "Open Watching"),
      rows.length > 0 ? el("button", { type: "button", className: "btn btn--ghost btn--sm", onclick: () => {
        clearArrivals();
        repaint();
        openList();
      } }, "Clear all") : null));
    return nodes;
  }

  function openList() {
    rows = arrivals().slice(0, SHOWN_ARRIVALS).map((event) => ({ event, unread: !event.read }));
    markAllRead();
    repaint();
    openPopover(button, "Player alerts", ...list());
    open = true;
  }

  function toggleList() {
    if (open && button?.getAttribute("aria-expanded") === "true") {
      closePopover();
      open = false;
      return;
    }
    openList();
  }

  return {
    mount() {
      if (button && !button.querySelector("svg")) button.prepend(icon("bell"));
      button?.addEventListener("click", toggleList);
      subscribe(repaint);
      repaint();
    },
    repaint,
    isOpen: () => open && button?.getAttribute("aria-expanded") === "true",
    openList,
  };
}
