// The setup screens: one state record drawn in two places, the first-run
// card (while no session exists) and the change dialog (over the server
// list). They find and check the game folder, read its programs, install
// OpenMoHAA or Reborn, copy a protected folder and commit the session.
//
// The view's state and its shared steps are in view-state.js; the search
// and choice of a folder, its loads, the installs, the copy, the commit and
// the dialog each have a module; screens.js draws.
import { closeChange, openChange, watchDialog } from "./change-dialog.js";
import { accept, goOnWithout } from "./commit.js";
import { cancelCopy, chooseDestination, copy } from "./copy.js";
import { autoDetect, browse, useParent, useTyped } from "./folder-choice.js";
import { loadFolder, loadRelease } from "./loading.js";
import { choose, chooseChannel, followProgress, install, installThenCommit, stop } from "./installs.js";
import { state } from "../../lib/store.js";
import { primaryAction } from "./rules.js";
import { drawView } from "./screens.js";
import { locked, viewState } from "./view-state.js";

export { COPY_CANCELLED, LEDES, initialRecord } from "./view-state.js";

function runPrimary(s) {
  if (locked(s)) return;
  const { action } = primaryAction(s.v);
  if (action === "commit") void accept(s);
  else if (action === "install") void installThenCommit(s);
  else if (action === "close") closeChange(s);
}

export function setupView(options = {}) {
  const s = viewState(options);
  const act = {
    browse: () => void browse(s),
    typed: (text) => { s.v.manualPath = text; },
    useTyped: () => useTyped(s),
    choose: (engine) => choose(s, engine),
    channel: (channel) => chooseChannel(s, channel),
    install: (engine) => void install(s, engine),
    stop: () => void stop(s),
    copy: () => void copy(s),
    cancelCopy: () => void cancelCopy(s),
    chooseDestination: () => void chooseDestination(s),
    retryRelease: () => { if (!locked(s)) void loadRelease(s); },
    retryFolder: () => { if (!locked(s)) void loadFolder(s); },
    primary: () => runPrimary(s),
    goOn: () => goOnWithout(s),
    useParent: () => useParent(s),
    cancel: () => { if (!locked(s)) closeChange(s); },
  };
  s.draw = () => drawView(s, act);
  watchDialog(s);
  followProgress(s);
  s.draw();

  const renderUpdateOffer = () => {
    const button = s.root?.querySelector("#setup-update");
    if (button) button.classList.toggle("hidden", !state.selfUpdate?.offer);
  };

  return {
    render: s.draw,
    renderUpdateOffer,
    detect: () => autoDetect(s),
    change: () => openChange(s),
  };
}
