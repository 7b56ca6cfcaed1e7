// The player's view choices on the Servers section: scope, sort, filters
// and the folds. Each changes the state and is saved with the filters.
import { state, update } from "../../lib/store.js";
import { clearPreview } from "./reducers.js";
import { DEFAULT_DIRECTION, DEFAULT_SORT, HISTORY_SORT, SCOPES, defaultFilters, saveFilters } from "./state.js";

export function changeFilters(change) {
  update((s) => { s.filters = { ...s.filters, ...change }; });
  saveFilters();
}

export function changeChoices(mutate) {
  update(mutate);
  saveFilters();
}

export function selectScope(scope) {
  if (!SCOPES.includes(scope) || scope === state.scope) return;
  changeChoices((s) => {
    const leaving = s.scope;
    s.scope = scope;
    s.selected = null;
    clearPreview(s);
    if (scope === "history") s.sort = { ...HISTORY_SORT };
    else if (leaving === "history") s.sort = { ...DEFAULT_SORT };
  });
}

// Shows one address in All, whatever the filters were.
export function revealAddress(address) {
  changeChoices((s) => {
    s.scope = "all";
    if (s.sort?.column === "launched") s.sort = { ...DEFAULT_SORT };
    s.filters = { ...defaultFilters(), query: String(address) };
  });
}

export function sortBy(column) {
  changeChoices((s) => {
    s.sort = s.sort?.column === column
      ? { column, direction: s.sort.direction === "asc" ? "desc" : "asc" }
      : { column, direction: DEFAULT_DIRECTION[column] };
  });
}

export function toggleAbsent() {
  changeChoices((s) => { s.showAbsent = !s.showAbsent; });
}

export function showEmpty() {
  changeChoices((s) => { s.showEmpty = true; });
}
