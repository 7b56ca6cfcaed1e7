// The Servers section's status bar and its polite live region: what the
// sweep or the saved scope came to, in a line of figures and in a sentence
// for screen readers; and the breakdown of the servers that gave no result.
import { clearHistory } from "../../lib/bookmarks.js";
import { el, fill, preserveFocus, setText } from "../../lib/dom.js";
import { state, update } from "../../lib/store.js";
import { browseFailureWording, gameLabel, nonResultReason, sweepProgressText, text } from "./format.js";
import { alertError } from "./neighbours.js";
import { clearPreview } from "./reducers.js";
import { filtersActive } from "./selectors.js";

const SCOPE_NOUNS = Object.freeze({
  favorites: ["favorite", "favorites"],
  watching: ["watched server", "watched servers"],
  history: ["played server", "played servers"],
});

export function nonResultsBreakdown() {
  const groups = Array.isArray(state.nonResults) ? state.nonResults : [];
  if (groups.length === 0) return el("p", { className: "quiet" }, "No breakdown is available for this sweep.");
  return el("div", { className: "stack" },
    el("p", null, "Registered with the master list, but no usable reply. The in-game browser lists these anyway."),
    el("dl", { className: "kv breakdown" }, groups.map((group) => [
      el("dt", { className: "data" }, String(group.count)),
      el("dd", null, `${nonResultReason(group)}`),
    ])));
}

function statusItem(textValue, props = {}) {
  return el("span", { className: "statusbar__item", ...props }, textValue);
}

// `facts()` is the table's last reading of the scope (table.js), or null.
export function serversStatus({ facts = () => null, onShowNonResults = () => {}, onCheck = () => {} } = {}) {
  const statusbar = el("div", { className: "statusbar", id: "servers-status" });
  const live = el("p", { className: "sr-only", id: "servers-live", role: "status", "aria-live": "polite" });

  function renderBar() {
    const s = state;
    const scopeFacts = facts();
    const parts = [];
    if (s.scope === "all") {
      const browse = s.browse ?? {};
      if (browse.error && !browse.running) {
        const wording = browseFailureWording(browse.error);
        parts.push(statusItem(wording.title, { className: "statusbar__item failed" }));
        if (wording.remedy) parts.push(statusItem(wording.remedy));
        parts.push(statusItem("details", { className: "statusbar__item details selectable", title: wording.detail, tabIndex: 0 }));
      } else if (!browse.running && !browse.finishedAt) {
        parts.push(statusItem("Not checked yet"));
      }
      if (browse.running || browse.finishedAt) {
        const answered = browse.running || !s.summary ? browse.answered ?? 0 : s.summary.getstatus_reachable ?? 0;
        parts.push(statusItem(`${answered} online`));
        if (filtersActive(s.filters)) parts.push(statusItem(`${scopeFacts?.present ?? 0} of ${(s.servers ?? []).length} shown`));
        if (s.summary && !browse.running) {
          parts.push(statusItem(`${s.summary.clients_reported ?? 0} players`));
          if (s.summary.bots_reported > 0) parts.push(statusItem(`${s.summary.bots_reported} bots`));
        }
        if (s.masterUnavailable) {
          // Offline, the master is not to blame: the list is the remembered
          // one all the same.
          const words = s.masterUnavailableKind === "no_network"
            ? browseFailureWording({ kind: "no_network" }).title
            : s.masterUnavailableKind === "master_refused"
              ? "Master server refused: last known servers" : "Master server down: last known servers";
          parts.push(statusItem(words,
            { className: "statusbar__item warn", title: `The master server was not asked: ${s.masterUnavailable}` }));
        }
        const skipped = s.skippedPackages ?? [];
        if (skipped.length > 0) {
          parts.push(statusItem(`${skipped.length} unreadable map ${skipped.length === 1 ? "file" : "files"} skipped`,
            { title: skipped.map((item) => `${text(item.path)}: ${text(item.reason)}`).join("\n") }));
        }
        const offline = (s.nonResults ?? []).reduce((sum, group) => sum + (Number(group.count) || 0), 0);
        if (!browse.running && s.summary && offline > 0) {
          parts.push(el("button", { type: "button", className: "btn btn--utility btn--sm statusbar__button",
            id: "non-results", onclick: () => onShowNonResults() }, `${offline} offline`));
        }
        if (scopeFacts?.folded > 0) parts.push(statusItem(`${scopeFacts.folded} empty hidden`));
        if (browse.cancelled && !browse.running) parts.push(statusItem("stopped early"));
        if (browse.completedAt && !(browse.running && !browse.background)) parts.push(statusItem(browse.completedAt));
      }
    } else {
      const known = scopeFacts ?? { present: 0, saved: 0, absent: 0 };
      const [one, many] = SCOPE_NOUNS[s.scope];
      parts.push(statusItem(`${known.present} of ${known.saved} ${known.saved === 1 ? one : many} online`));
      if (s.showAbsent && s.scope !== "watching" && known.absent > 0) {
        const count = (known.absentEntries ?? []).length;
        // The entries are read at the click: a bar that reads the same is
        // kept as it is, and the entries may have changed under it.
        parts.push(el("button", { type: "button", className: "btn btn--utility btn--sm statusbar__button",
          onclick: () => onCheck((facts()?.absentEntries ?? [])
            .map((entry) => ({ address: entry.address, queryPort: entry.queryPort }))) },
        `Check the other ${count}`));
      }
      if (s.scope === "watching" && alertError()) parts.push(statusItem(alertError(), { className: "statusbar__item failed" }));
      if (s.scope === "history" && known.saved > 0) parts.push(clearHistoryButton());
    }
    // A bar that reads the same is left alone: drawn again, it would be laid
    // out and painted again.
    const children = statusbar.children;
    if (children.length === parts.length && parts.every((part, index) => part.isEqualNode(children[index]))) return;
    preserveFocus(statusbar, () => fill(statusbar, parts));
  }

  let clearArmed = false;
  function clearHistoryButton() {
    return el("button", {
      type: "button", className: "btn btn--utility btn--sm statusbar__button", dataset: { focusKey: "clear-history" },
      onclick: () => {
        if (!clearArmed) {
          clearArmed = true;
          renderBar();
          return;
        }
        clearArmed = false;
        clearHistory();
        update((s) => { s.selected = null; clearPreview(s); });
      },
      onblur: () => { if (clearArmed) { clearArmed = false; queueMicrotask(renderBar); } },
    }, clearArmed ? "Click again to clear" : "Clear history");
  }

  function announcement() {
    const s = state;
    const check = s.selected != null ? s.checks?.get(s.selected) : null;
    if (check) {
      const address = s.selected;
      const name = text(check.dropped?.hostname) || address;
      if (check.status === "checking") return `Checking ${address}.`;
      if (check.status === "failed") return `The check of ${address} could not run. ${text(check.error)}`;
      if (check.otherGame) return `${name} answered for ${gameLabel(check.otherGame)} and was removed from the list.`;
      if (check.movedTo) return `${name} now publishes ${check.movedTo} as its game address.`;
      return `${name} is offline and was removed from the list.`;
    }
    if (s.scope !== "all") {
      const known = facts() ?? { present: 0, saved: 0, absent: 0 };
      const [, many] = SCOPE_NOUNS[s.scope];
      let words = `Showing ${many}. ${known.present} of ${known.saved} answered the last check.`;
      if (s.scope !== "watching" && !s.showAbsent && known.absent > 0) words += ` ${known.absent} offline hidden.`;
      return words;
    }
    const browse = s.browse ?? {};
    if (browse.running) return browse.background ? "" : sweepProgressText(browse);
    if (browse.error) {
      const wording = browseFailureWording(browse.error);
      return [`${wording.title}.`, wording.remedy, s.staleAt ? `The list from ${s.staleAt} is still on screen.` : null]
        .filter(Boolean).join(" ");
    }
    if (s.summary) return `${s.summary.getstatus_reachable ?? 0} servers answered out of ${s.summary.registered ?? 0} registered.`;
    return "";
  }

  function renderLive() {
    const words = announcement();
    setText(live, words);
  }

  return { statusbar, live, renderBar, renderLive };
}
