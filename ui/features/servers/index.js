// The Servers section as the composition root plugs it in.
export { SCOPES, PING_LIMITS, STALE_AFTER_MS, initial, loadFilters, saveFilters } from "./state.js";
export {
  canRecheck, joinsDirectly, listIsStale, recheckUnavailableReason, selectedRow,
} from "./selectors.js";
export { rememberReadyJoin, retainBackgroundRow } from "./reducers.js";
export { nonResultReason } from "./format.js";
export { browse } from "./browse.js";
export { checks } from "./check.js";
export { serversView } from "./view.js";
export { serversSection } from "./section.js";
export { nonResultsBreakdown } from "./status.js";
export { serverListSettingsSection } from "./settings-section.js";
