// The join's own pieces of the pane: what a join needs and costs with the
// player's choices, the install list, the outcome of a join, and the
// action bar with the primary button and the Discord switch.
import { el } from "../../lib/dom.js";
import { bytes, displayPath, mapName, plural } from "../../lib/format.js";
import { meter } from "../../lib/meter.js";
import { toggle } from "../settings/index.js";
import { gameLabel, installItemState, pricingPercent, pricingText, stateExplanation, stateName } from "./format.js";
import { changeDiscordPresence, discordPresence } from "./presence.js";
import { installItems } from "./selectors.js";

export const CHOICE_TITLE = "The catalogue files these under a different name. Quillmar never picks for you, "
  + "and checks the archive contents after downloading.";
export const DISCORD_TITLE = "Your Discord friends see the game and the server's name.";

// ---- needs ----

function choiceBlock(resolution, choices, onChoose) {
  const name = typeof resolution?.wanted?.name === "string" ? resolution.wanted.name : "";
  const shown = mapName(name);
  const candidates = Array.isArray(resolution?.choices) ? resolution.choices : [];
  const picked = choices.get(name);
  return el("div", { className: "choice" },
    el("p", { className: "choice__map" },
      el("span", { className: "choice__mark", "aria-hidden": "true" }, "?"),
      el("span", { className: "choice__name" }, shown),
      el("span", { className: "quiet" }, plural(candidates.length, "candidate"))),
    el("div", { role: "radiogroup", "aria-label": `Source for ${shown}`, className: "choice__cards" },
      candidates.map((candidate) => {
        const id = candidate?.id;
        const line = `${bytes(Number(candidate?.file_size))} \u00B7 ${Number(candidate?.downloads) || 0} downloads`
          + (candidate?.map_file_tested === true ? " \u00B7 tested" : "");
        return el("label", { className: id === picked ? "choice__card choice__card--picked" : "choice__card" },
          el("input", {
            type: "radio",
            name: `choice-${name}`,
            value: String(id),
            checked: id === picked,
            dataset: { focusKey: `choice-${name}-${id}` },
            onchange: () => onChoose(name, id),
          }),
          el("span", { className: "choice__file data" }, String(candidate?.filename ?? "")),
          el("span", { className: "choice__line quiet" }, line));
      })));
}

// null when there is nothing to say.
export function needsSection({ verdict, pricing, progress, totals, preview, previewError, server, choices, onChoose }) {
  const parts = [];
  const explanation = stateExplanation(verdict);
  if (explanation) {
    parts.push(el("h3", { className: "display heading-sm needs__state" }, stateName(verdict)),
      el("p", { className: "verdict-note" }, explanation));
  }
  if (pricing) {
    parts.push(el("div", { className: "needs__pricing" },
      meter("Looking up missing maps", { share: pricingPercent(progress) }),
      el("p", { className: "quiet", role: "status" }, pricingText(progress))));
  }
  const settled = totals.serverFiles === 0 && !totals.retryServerFiles;
  if (totals.serverFiles > 0) {
    parts.push(el("p", { className: "needs__headline" },
      el("strong", null, plural(totals.serverFiles, "server file")), " ",
      el("span", { className: "quiet" }, "Download size not provided")),
    el("p", { className: "verdict-note" },
      "Quillmar will install and verify these files, then check whether anything else is needed."));
  }
  if (settled && totals.count > 0) {
    parts.push(el("p", { className: "needs__headline" },
      el("strong", null, bytes(totals.size)), " ",
      el("span", null, `to fetch \u00B7 ${plural(totals.count, "file")}`
        + (totals.pending > 0 ? ` \u00B7 ${totals.pending} awaiting a choice` : ""))));
  }
  const nonResult = preview?.trovanex?.non_result;
  if (nonResult !== null && nonResult !== undefined) {
    parts.push(el("p", { className: "quiet needs__retry", title: String(nonResult) },
      "The server's download list did not answer. Retry it before the map catalogue is checked."));
  }
  if (previewError) parts.push(el("p", { className: "note note--bad", role: "alert" }, previewError));
  const open = settled ? (preview?.catalogue?.resolutions ?? []).filter((r) => r?.outcome === "choice_required") : [];
  if (open.length > 0) {
    parts.push(el("div", { className: "needs__choices", role: "group", "aria-label": "Needs your choice" },
      el("h3", { className: "label group-title", title: CHOICE_TITLE }, "Needs your choice"),
      open.map((resolution) => choiceBlock(resolution, choices, onChoose))));
  }
  const tag = verdict?.state;
  if (tag !== "compatible" && tag !== "cant_tell" && server?.allow_download !== null
    && server?.allow_download !== undefined && Number(server.allow_download) === 0) {
    parts.push(el("p", { className: "note" },
      "This server sends no files, so anything missing must be installed before you join."));
  }
  if (parts.length === 0) return null;
  return el("section", { className: "stack needs", "aria-label": "What joining needs" }, parts);
}

// ---- install list ----

export function installSection(run) {
  const items = installItems(run);
  return el("section", { className: "stack--tight install", "aria-label": "Getting files" },
    el("h3", { className: "label group-title" }, "Getting files"),
    items.length === 0
      ? el("p", { className: "quiet" }, "Preparing\u2026")
      : el("ul", { className: "install__items" }, items.map((item) => {
        const shown = installItemState(item);
        return el("li", { className: item.phase === "failed" ? "install__item failed" : "install__item" },
          el("div", { className: "row-between" },
            el("span", { className: "install__map", title: item.filename }, mapName(item.map)),
            el("span", { className: "install__state data" }, shown.text)),
          shown.percent !== undefined ? meter(null, { share: shown.percent }) : null,
          item.phase === "failed" && item.reason ? el("p", { className: "error" }, item.reason) : null);
      })));
}

// ---- outcome ----

// A launch whose game ended within seconds of its start.
function quickExitSection(result) {
  const game = typeof result?.game === "string" && result.game !== "" ? gameLabel(result.game) : "The game";
  const seconds = result.ended.seconds;
  const after = seconds <= 1 ? "at once" : `${seconds} seconds after it started`;
  return el("section", { className: "stack outcome outcome--refused", id: "join-quick-exit" },
    el("p", { className: "label" }, "Ended"),
    el("h3", { className: "display heading-sm" }, "The game closed right after it started"),
    el("p", { className: "verdict-note" },
      `${game} ended ${after}, so it most likely never reached the server. `
      + "Check that the program chosen for this folder runs on this computer (Change folder or engine in the title bar), "
      + "then try again. Quillmar's log has the program's path."));
}

export function outcomeSection(result) {
  if (result?.ended) return quickExitSection(result);
  const launched = result?.outcome?.launch === "launched";
  const verdict = result?.assessment?.state ?? null;
  const heading = launched ? "The game is starting"
    : verdict?.state === "cant_tell" ? "Cannot join" : stateName(verdict);
  const game = typeof result?.game === "string" && result.game !== "" ? gameLabel(result.game) : "The game";
  const installed = Array.isArray(result?.installed) ? result.installed : [];
  const folders = Array.isArray(result?.install_directories) && result.install_directories.length > 0
    ? result.install_directories : [result?.game_directory].filter((folder) => typeof folder === "string");
  const failures = Array.isArray(result?.failures) ? result.failures : [];
  return el("section", { className: `stack outcome ${launched ? "outcome--launched" : "outcome--refused"}` },
    el("p", { className: "label" }, launched ? "Launched" : "Not launched"),
    el("h3", { className: "display heading-sm" }, heading),
    el("p", { className: "verdict-note" }, launched
      ? `${game} is connecting. The server decides the rest: bans, a full server, and its own ping limits.`
      : String(result?.outcome?.reason ?? "")),
    installed.length > 0 ? el("div", { className: "stack--tight" },
      el("p", null, `${plural(installed.length, "file")} installed.`),
      folders.map((folder) => el("p", { className: "data selectable outcome__folder" }, displayPath(folder)))) : null,
    result?.used_home_fallback === true ? el("p", { className: "note note--brass" },
      el("strong", null, "The install folder is not writable. "),
      "Maps went to ", el("span", { className: "data selectable" }, displayPath(result.game_directory)),
      ", which the engine searches first.") : null,
    failures.length > 0 ? el("div", { className: "stack--tight outcome__failures" },
      el("h4", { className: "label" }, "Not installed"),
      el("ul", { className: "stack--tight" }, failures.map((failure) => el("li", { className: "outcome__failure" },
        el("span", { className: "outcome__map" }, mapName(failure?.map)),
        el("span", { className: "error" }, String(failure?.reason ?? "")))))) : null);
}

// ---- action bar ----

export function discordSwitch(running) {
  if (!running) return null;
  const control = toggle("join-discord-presence", "Show in my Discord status", discordPresence(),
    (on) => changeDiscordPresence(on));
  control.title = DISCORD_TITLE;
  control.classList.add("join-discord");
  return control;
}

export function actionBar({
  result, readiness, verdict, fetchable, currentMap, totals, action, disabled, joinError, discordRunning,
  onPrimary, onBack,
}) {
  const bar = (...children) => el("div", { className: "join-actions" }, ...children);
  if (result?.outcome?.launch === "launched") {
    if (result.ended) {
      return bar(el("div", { className: "join-actions__buttons" },
        el("button", { type: "button", className: "btn", dataset: { focusKey: "join-back" }, onclick: onBack },
          "Back to server details")));
    }
    return bar(el("div", { className: "join-actions__buttons" },
      el("button", { type: "button", className: "btn", dataset: { focusKey: "join-back" }, onclick: onBack },
        "Back to server details")), discordSwitch(discordRunning));
  }
  const name = mapName(currentMap);
  const missing = readiness === "missing";
  if (missing && verdict?.state !== "compatible" && fetchable === "no") {
    return bar(el("p", { className: "note note--bad" },
      `${name} is running now, is not on disk, and is not in the catalogue. Joining would drop you immediately.`),
    el("div", { className: "join-actions__buttons" },
      el("button", { type: "button", className: "btn btn--primary", disabled: true, dataset: { focusKey: "join" } },
        "Cannot join while this map is running")));
  }
  const notes = [];
  if (missing && fetchable === "yes") {
    notes.push(`${name} is running now and is not on disk. Fetching is what makes this join work.`);
  } else if (missing && fetchable === "choose") {
    notes.push(`${name} is running now and is not on disk. Pick a source for it above.`);
  }
  if (totals.pending > 0) {
    notes.push(`${totals.pending} ${totals.pending === 1 ? "map needs" : "maps need"} a choice above.`);
  }
  return bar(notes.map((note) => el("p", { className: "note note--brass" }, note)),
    el("div", { className: "join-actions__buttons" },
      el("button", {
        type: "button", className: "btn btn--primary join-primary", disabled, dataset: { focusKey: "join" },
        onclick: onPrimary,
      }, action.label)),
    discordSwitch(discordRunning),
    joinError ? el("p", { className: "note note--bad", role: "alert" }, joinError) : null);
}

