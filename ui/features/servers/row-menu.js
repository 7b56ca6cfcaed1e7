// The server table's context menu: what can be done with one row, each
// entry reachable elsewhere too (the detail pane, the marks, the keys).
import { favoriteAddresses, toggleFavorite } from "../../lib/bookmarks.js";
import { openMenu } from "../../lib/menu.js";
import { notify } from "../../lib/store.js";
import { hostnameOf, text } from "./format.js";
import { joinsDirectly, recheckUnavailableReason } from "./selectors.js";
import { quietly } from "../../lib/page-errors.js";

function copyAddress(address) {
  // No clipboard: nothing to tell the player.
  quietly(() => navigator.clipboard?.writeText(address));
}

// Returns open(tr, event): the menu of that row, at the pointer of `event`
// or, from the keyboard (event null), under the row.
export function rowMenu({
  table, onActivate = () => {}, onCheck = () => {}, onToggleWatch = () => {}, onRunServer = () => {},
  runsServer = () => false, watch,
}) {
  return function openRowMenu(tr, event) {
    if (!tr) return;
    table.select(tr);
    const row = table.liveRowData(tr);
    const subject = row ?? table.entryData(tr);
    if (!subject) return;
    const address = subject.address;
    const items = [];
    if (row) {
      items.push({ label: joinsDirectly(row) ? "Join" : "Join\u2026", onSelect: () => onActivate(address) });
    }
    const starred = favoriteAddresses().has(address);
    items.push({ label: starred ? "Remove from favorites" : "Add to favorites",
      onSelect: () => { toggleFavorite(subject); notify(); } });
    if (row) {
      items.push({ label: "Refresh this server", disabled: recheckUnavailableReason(address) !== null,
        onSelect: () => onCheck({ address, queryPort: row.server?.endpoint?.query_port }) });
    }
    const watched = watch.watchedAddresses().has(address);
    if (row || watched) {
      items.push({ label: watched ? "Stop watching" : "Watch for players", onSelect: () => onToggleWatch(subject) });
    }
    const hostname = row ? hostnameOf(row) : text(subject.hostname);
    items.push({ label: runsServer(address) ? "Open in Admin" : "I run this server\u2026",
      onSelect: () => onRunServer(address, hostname) });
    items.push({ label: "Copy address", onSelect: () => copyAddress(address) });
    openMenu(items, event ?? null, tr);
  };
}
