// The change dialog over the server list: opened on the session's folder
// (or its absence), closed by Cancel, Escape or a commit, which returns the
// view to the first run's mode and retires every answer in flight.
import { playableGames } from "../../lib/session.js";
import { state } from "../../lib/store.js";
import * as api from "./api.js";
import { loadFolder } from "./loading.js";
import { playableKey } from "./rules.js";
import { adopt, dialogOpen, isCurrent, locked, reset } from "./view-state.js";

export async function openChange(s) {
  const { v, dialog } = s;
  if (!state.install || !dialog || dialogOpen(s)) return;
  reset(s);
  Object.assign(v, {
    mode: "change",
    current: {
      root: state.install.root, engine: state.engine, game: state.game, playable: playableKey(state.install),
    },
    found: false, busy: false, error: "", message: "", game: state.game,
  });
  s.draw();
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
  const token = s.generation;
  let found;
  try {
    found = await api.identifyInstall(v.current.root);
  } catch {
    found = null;
  }
  if (!isCurrent(s, token)) return;
  if (!found || playableGames(found).length === 0) {
    v.missing = v.current.root;
    s.draw();
    return;
  }
  adopt(s, found);
  s.draw();
  await loadFolder(s);
}

function closed(s) {
  const { v } = s;
  if (v.mode !== "change") return;
  Object.assign(v, { mode: "first-run", current: null, busy: false, error: "", message: "" });
  reset(s);
  s.draw();
}

export function closeChange(s) {
  const { dialog } = s;
  if (dialogOpen(s)) {
    if (typeof dialog.close === "function") dialog.close();
    else dialog.removeAttribute("open");
  }
  closed(s);
}

// The dialog's own handlers: Escape refused while locked, and every close.
export function watchDialog(s) {
  const { dialog } = s;
  if (!dialog) return;
  dialog.addEventListener("cancel", (event) => { if (locked(s)) event.preventDefault(); });
  // A refused Escape is refused at its key press as well: a browser may
  // close a dialog on a second Escape whose cancel event it no longer
  // lets the page refuse.
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && dialogOpen(s) && locked(s)) event.preventDefault();
  }, true);
  dialog.addEventListener("close", () => closed(s));
}
