// The self-update feature: its part of the state, and the controller that
// checks quietly at launch, keeps the offer, shows the update dialog and
// follows an install through the progress event until the program ends.
import { errorText } from "../../lib/bridge.js";
import { state, subscribe, update } from "../../lib/store.js";
import { cancelQuillmarUpdate, checkQuillmarUpdate, installQuillmarUpdate, onSelfUpdateProgress } from "./api.js";
import { selfUpdateDialog } from "./dialog.js";
import { quietly } from "../../lib/page-errors.js";

export { aboutSettingsSection } from "./settings-section.js";

export function initial() {
  return { selfUpdate: { offer: null, running: false, stopping: false, progress: null, error: null } };
}

function part() {
  return state.selfUpdate;
}

// `host` receives the dialog; `onOffer` is told when the check at launch
// finds a release.
export function selfUpdate({ host, onOffer } = {}) {
  const { dialog, render } = selfUpdateDialog({ onLater: dismiss, onInstall: start, onStop: stop });
  (host ?? document.body).append(dialog);
  // Escape closes the dialog, but not while an install runs.
  dialog.addEventListener("cancel", (event) => {
    if (part().running) event.preventDefault();
  });
  subscribe(() => render(part()));
  // No shell: no events, and no command will answer either.
  quietly(onSelfUpdateProgress, receive);

  function open() {
    if (!part().offer || state.joining) return;
    render(part());
    if (dialog.open) return;
    if (typeof dialog.showModal === "function") dialog.showModal();
    else dialog.setAttribute("open", "");
  }

  function dismiss() {
    if (part().running) return;
    if (typeof dialog.close === "function") dialog.close();
    else dialog.removeAttribute("open");
  }

  async function start() {
    if (part().running || !part().offer) return;
    update((s) => {
      s.selfUpdate = {
        ...s.selfUpdate,
        running: true,
        stopping: false,
        progress: { phase: "downloading", received: 0, total: null },
        error: null,
      };
    });
    try {
      await installQuillmarUpdate();
      // A successful install ends the program: nothing changes here.
    } catch (failure) {
      update((s) => {
        const current = s.selfUpdate;
        const next = { ...current, running: false, stopping: false };
        if (current.stopping) next.progress = { phase: "cancelled" };
        else if (current.progress?.phase !== "cancelled") next.error = errorText(failure);
        s.selfUpdate = next;
      });
    }
  }

  async function stop() {
    if (!part().running || part().progress?.phase !== "downloading") return;
    update((s) => { s.selfUpdate = { ...s.selfUpdate, stopping: true }; });
    try {
      await cancelQuillmarUpdate();
    } catch (failure) {
      update((s) => { s.selfUpdate = { ...s.selfUpdate, stopping: false, error: errorText(failure) }; });
    }
  }

  function receive(progress) {
    update((s) => {
      const next = { ...s.selfUpdate, progress };
      if (progress?.phase === "cancelled") {
        next.running = false;
        next.stopping = false;
      }
      s.selfUpdate = next;
    });
  }

  function keep(offer) {
    update((s) => { s.selfUpdate = { ...s.selfUpdate, offer }; });
  }

  // The quiet check at launch: a failure shows nothing, the next launch asks again.
  async function find() {
    let offer;
    try {
      offer = await checkQuillmarUpdate();
    } catch {
      return;
    }
    if (!offer) return;
    keep(offer);
    if (typeof onOffer === "function") onOffer();
  }

  // Settings' "Check for updates": the offer or null; a failure passes through.
  async function check() {
    const offer = await checkQuillmarUpdate();
    if (offer) keep(offer);
    return offer ?? null;
  }

  return { open, find, check };
}
