// The join pane's store keys, its constants and the view flags it keeps in
// memory for the whole run.

// A selection waits this long before it is priced, so a run of selections
// (an arrow key held down) sends one request, for the row where it stops.
export const PREVIEW_SETTLE_MS = 220;

// A game that ends sooner than this after its launch most likely never ran
// (Wine refusing a program, a missing library), and the pane says so.
export const QUICK_EXIT_SECONDS = 10;

// Players shown before "Show all".
export const PLAYERS_SHOWN = 8;

// What the pricing meter shows before the first look-up reports.
export function placeholderProgress() {
  return { index: -1, of: 0, map: "" };
}

export function initial() {
  return {
    preview: null,
    previewProgress: null,
    previewError: null,
    choices: new Map(),
    installRun: null,
    joining: false,
    joinResult: null,
    joinError: null,
    discordRunning: false,
  };
}

// The picks as a map, also where a neighbour reset the key to null.
export function choicesOf(s) {
  return s?.choices instanceof Map ? s.choices : new Map();
}
