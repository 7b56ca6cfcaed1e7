// A page built from the shared modules and style sheets, for looking at the
// design system in a real browser. It calls out only through the bridge,
// which the test replaces with a fake backend.
import { el, fill } from "../../../ui/lib/dom.js";
import { icon } from "../../../ui/lib/icons.js";
import { railView } from "../../../ui/lib/rail.js";
import { registerSection } from "../../../ui/lib/sections.js";
import { composeState } from "../../../ui/lib/store.js";
import { initial } from "../../../ui/lib/sections.js";
import { appVersion, invoke } from "../../../ui/lib/bridge.js";
import { occupancy, occupancyText, roundTrip, gameType, shortVersion, bytes } from "../../../ui/lib/format.js";
import { openMenu } from "../../../ui/lib/menu.js";

composeState([initial()]);
registerSection({ id: "servers", label: "Servers", icon: "servers" });
registerSection({ id: "content", label: "Maps & mods", railLabel: "Maps\n& mods", icon: "package", progress: () => 0.4 });
registerSection({ id: "admin", label: "Admin", icon: "terminal" });
railView(document.getElementById("rail"), { onSettings() {} }).render();

const version = await appVersion();
const { servers } = await invoke("browse_servers", {});

fill(document.getElementById("titlebar"),
  el("span", { className: "wordmark" }, "Quillmar"),
  el("button", { type: "button", className: "game-switch", title: "C:\\Games\\MOHAA" },
    el("span", { className: "game-switch__game" }, "Allied Assault"),
    el("span", { className: "game-switch__engine" }, "OpenMoHAA"),
    el("span", { className: "game-switch__caret" }, "\u25BE")),
  el("span", { style: "flex:1" }),
  el("span", { className: "quiet data", id: "version" }, `v${version}`),
  el("button", { type: "button", className: "titlebar__icon", "aria-label": "Player alerts" },
    icon("bell"), el("span", { className: "arrival-unread" }, "3")),
  el("button", { type: "button", className: "titlebar__icon", "aria-label": "More", "aria-expanded": "false" },
    icon("dots")));

const scope = (options, extra = "") => el("div", { className: `scope ${extra}`.trim(), role: "group" },
  options.map(([label, glyph, count, pressed]) => el("button", {
    type: "button", className: "scope__option", "aria-pressed": String(pressed), title: label,
  }, glyph && icon(glyph, { className: "scope__icon" }), el("span", { className: "scope__label" }, label),
  el("span", { className: "scope__count" }, count))));

fill(document.getElementById("toolbar"),
  scope([["Servers", "list", "214", true], ["Favorites", "star", "6", false],
    ["Watching", "bell", "2", false], ["History", "clock", "", false]]),
  el("label", { className: "field" }, icon("servers", { outline: true, className: "field__icon" }),
    el("input", { type: "search", placeholder: "Search servers, maps, players", "aria-label": "Search" })),
  el("button", { type: "button", className: "toggle", "aria-pressed": "true" },
    el("span", { className: "toggle__box" }, icon("star")), "Ready to join"),
  scope([["Maps", null, "1,204", true], ["Mods", null, "87", false]], "content-tabs"),
  el("button", { type: "button", className: "btn btn--primary" }, icon("reload", { outline: true }), "Refresh"),
  el("button", { type: "button", className: "btn", "aria-disabled": "true", id: "busy-btn" }, "Stop"));

const header = el("tr", null,
  el("th", { className: "label" }, ""), el("th", { className: "label" }, "Server"),
  el("th", { className: "label" }, "Map"), el("th", { className: "label col-mode" }, "Mode"),
  el("th", { className: "label" }, "Players"), el("th", { className: "label col-ping" }, "Ping"),
  el("th", { className: "label col-runs" }, "Runs"));
const rows = servers.map((row, index) => {
  const server = row.server;
  const trip = roundTrip(server);
  const figures = occupancy(server);
  return el("tr", { "aria-selected": String(index === 1) },
    el("td", null, el("button", { type: "button", className: "mark", "aria-pressed": String(index === 0), "aria-label": "Favorite" }, icon("star", { outline: index !== 0 }))),
    el("td", { className: "truncate" }, server.hostname),
    el("td", { className: "data" }, server.map),
    el("td", { className: "col-mode" }, gameType(server).text),
    el("td", { className: "data", title: occupancyText(figures) }, `${figures.clients ?? "\u2014"}/${figures.capacity ?? "\u2014"}`),
    el("td", { className: `data col-ping ping--${trip.band ?? "none"}` }, trip.text),
    el("td", { className: "data col-runs" }, shortVersion(server)));
});

fill(document.getElementById("main"),
  el("div", { className: "list-pane" }, el("table", { className: "servers" }, el("thead", null, header), el("tbody", null, rows))),
  el("aside", { className: "detail-pane", id: "detail" },
    el("h2", { className: "display heading-sm" }, servers[1].server.hostname),
    el("div", null, el("span", { className: "chip chip--ok" }, "Ready"), " ",
      el("span", { className: "chip chip--warn" }, "2 maps to fetch"), " ",
      el("span", { className: "chip chip--bad" }, "Full"), " ",
      el("span", { className: "chip chip--plain" }, "1.12+0.83.0")),
    el("dl", { className: "kv" }, el("dt", null, "Address"), el("dd", { className: "data" }, servers[1].address),
      el("dt", null, "Download"), el("dd", null, el("strong", null, bytes(48_300_000)))),
    el("div", { className: "meter" }, el("div", { className: "meter__fill", style: "width:62%" })),
    el("div", { className: "meter meter--indeterminate" }, el("div", { className: "meter__fill" })),
    el("p", { className: "note note--brass" }, "Quillmar installs the missing maps before it starts the game."),
    el("p", { className: "note note--bad" }, "The server's file list could not be read."),
    el("div", { className: "row-between" },
      el("button", { type: "button", className: "btn btn--ghost btn--sm" }, "Details"),
      el("button", { type: "button", className: "btn btn--primary" }, icon("download"), "Install & join"))));

fill(document.getElementById("statusbar"),
  el("span", null, `${servers.length} servers`), el("span", null, "checked 12:04"), el("span", null, "master list: ok"));

openMenu([
  { label: "Copy address", hint: "Ctrl+C", onSelect() {} },
  { label: "Favorite", checked: true, onSelect() {} },
  { separator: true },
  { note: "C:\\Program Files (x86)\\EA GAMES\\MOHAA\\main\\zzz-very-long-folder-name" },
  { label: "Join", disabled: true, onSelect() {} },
], { clientX: 420, clientY: 200 }, null);

document.body.dataset.ready = "true";
