// The drawing of the Servers section, put together: the toolbar, the
// server table with its row menu, the status bar and the polite live
// region. Each part is built once and redrawn from the state on render.
import { revealAddress, selectScope } from "./choices.js";
import { watchMonitor } from "./neighbours.js";
import { rowMenu } from "./row-menu.js";
import { nonResultsBreakdown, serversStatus } from "./status.js";
import { serversTable } from "./table.js";
import { serversToolbar } from "./toolbar.js";

// `watch`: the alerts' watch monitor as the composition root hands it
// ({watchedAddresses, watchReading, watchedLine}), or null without them.
export function serversView({
  onRefresh = () => {}, onCancel = () => {}, onSelect = () => {}, onActivate = () => {},
  onShowNonResults = () => {}, onCheck = () => {}, onGame = () => {}, onToggleWatch = () => {},
  onToggleDetail = () => {}, onRunServer = () => {}, runsServer = () => false, watch = null,
} = {}) {
  const monitor = watchMonitor(watch);
  const toolbar = serversToolbar({ onRefresh, onCancel, onToggleDetail });
  let openRowMenu = () => {};
  const table = serversTable({
    onSelect, onActivate, onToggleWatch, onGame, onCheck, watch: monitor,
    onRowMenu: (tr, event) => openRowMenu(tr, event),
    onLatePaint: () => status.renderBar(),
  });
  const status = serversStatus({ facts: table.facts, onShowNonResults, onCheck });
  openRowMenu = rowMenu({ table, onActivate, onCheck, onToggleWatch, onRunServer, runsServer, watch: monitor });

  function render() {
    toolbar.render();
    table.render();
    status.renderBar();
    status.renderLive();
  }

  function reveal(address) {
    toolbar.setSearch(String(address));
    revealAddress(address);
  }

  return {
    render, toolbar: toolbar.element, listPane: table.listPane, statusbar: status.statusbar, live: status.live,
    selectScope, reveal, focusSearch: toolbar.focusSearch, focusFirstRow: table.focusFirstRow,
    nonResultsBreakdown,
  };
}
