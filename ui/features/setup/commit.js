// The commit of a choice: the selected engine made the folder's active one,
// the folder, engine and game remembered, and then the first run ends
// (`onReady`) or the dialog closes with the change (`onApply`).
import { errorText } from "../../lib/bridge.js";
import { rememberEngine, rememberGame, rememberInstall } from "../../lib/session.js";
import { notify, state } from "../../lib/store.js";
import * as api from "./api.js";
import { closeChange } from "./change-dialog.js";
import { commitGame, engineWithoutProgram, noProgramNow } from "./rules.js";
import { keepOverview, locked, selectedAvailable } from "./view-state.js";

export async function accept(s) {
  const { v } = s;
  if (!selectedAvailable(s)) return;
  const install = v.candidate;
  const engine = v.selected;
  v.busy = true;
  v.error = "";
  s.draw();
  try {
    const overview = await api.selectEngine(install.root, engine);
    keepOverview(s, overview);
    const game = commitGame(v);
    rememberInstall(install.root);
    rememberEngine(install.root, engine);
    rememberGame(install.root, game);
    if (v.mode === "change") {
      v.busy = false;
      closeChange(s);
      if (typeof s.onApply === "function") s.onApply(install, engine, game);
      return;
    }
    state.install = install;
    state.engine = engine;
    state.game = game;
    v.busy = false;
    notify();
    if (typeof s.onReady === "function") s.onReady();
  } catch (failure) {
    v.error = errorText(failure);
  }
  v.busy = false;
  s.draw();
}

// The first run goes on without a game program when none can be set up
// now: the folder and its game are remembered, no engine is, so the next
// start shows the card again until a program is set.
export function goOnWithout(s) {
  const { v } = s;
  if (locked(s) || !noProgramNow(v)) return;
  const engine = engineWithoutProgram(v);
  if (engine === null) return;
  const install = v.candidate;
  const game = commitGame(v);
  rememberInstall(install.root);
  rememberGame(install.root, game);
  state.install = install;
  state.engine = engine;
  state.game = game;
  notify();
  if (typeof s.onReady === "function") s.onReady({ withoutProgram: true });
}
