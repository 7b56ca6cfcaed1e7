// The Admin section's part of the page's state; nothing of it is kept
// between runs.
export const POLL_MS = 5000;
export const CONSOLE_LIMIT = 200;

export const GAME_TYPES = Object.freeze({
  1: "Free-for-all",
  2: "Team match",
  3: "Round-based match",
  4: "Objective match",
});

export function initial() {
  return {
    admin: {
      servers: [],
      loaded: false,
      vault: "memory",
      // What the player should know about the kept list and passwords: a
      // list file that could not be read or was set aside (from the
      // overview), and a password the keyring did not keep (from the last add).
      listNotice: null,
      passwordNotice: null,
      selected: null,
      player: null,
      statuses: new Map(),
      consoles: new Map(),
      busy: new Set(),
      feedback: new Map(),
      pendingGameTypes: new Map(),
      messageDrafts: new Map(),
    },
  };
}

// "address:kind:slot" (slot empty for an action without one).
export function busyKey(address, action) {
  const slot = action && action.slot !== undefined && action.slot !== null ? String(action.slot) : "";
  return `${address}:${action?.kind ?? ""}:${slot}`;
}
