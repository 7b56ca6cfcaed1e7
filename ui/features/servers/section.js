// The Servers section as the rail and the window's keys know it: what the
// composition root's one section registration takes from this feature.
// Its detail pane is the frame's own slot, which the join pane fills.
import { quietly } from "../../lib/page-errors.js";
import { state, update } from "../../lib/store.js";

export function serversSection({ view, browse, detail }) {
  return {
    id: "servers",
    label: "Servers",
    icon: "servers",
    detail,
    focusList: () => view.focusFirstRow(),
    clearSearch: () => {
      update((s) => { s.filters = { ...s.filters, query: "" }; });
      view.focusFirstRow();
    },
    // A sweep that runs already is left to finish.
    refresh: () => { if (!state.browse?.running) quietly(browse.refresh); },
  };
}
