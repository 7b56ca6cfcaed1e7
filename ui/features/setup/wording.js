// The setup texts that name the operating system, side by side: the words
// for Windows and the words for every other platform (this build runs on
// Linux). Every other text of the setup screens is the same everywhere.

export const WINDOWS_WORDS = Object.freeze({
  descriptions: Object.freeze({
    original: "The game program you already have, unchanged.",
    openmohaa: "Open-source rebuild of the game, made for modern Windows and still updated.",
    reborn: "The original game with community fixes. Windows only.",
  }),
  rebornUnsupported: "Windows only",
  rebornUnsupportedDetail: "This legacy Reborn package supports Windows only.",
  unavailable: "Not on this computer",
  unavailableHint: null,
  runnerCannot: "Can't start here",
  runnerCannotDetail: "This computer cannot start the game's 32-bit programs.",
  protectedNote: "Windows protects this game folder, so maps and game programs can't be installed into it. ",
});

export const OTHER_WORDS = Object.freeze({
  descriptions: Object.freeze({
    original: "The game program you already have, unchanged.",
    openmohaa: "Open-source rebuild of the game, native on Linux and still updated.",
    reborn: "The original game with community fixes. Runs through Wine.",
  }),
  rebornUnsupported: "Needs Wine",
  rebornUnsupportedDetail: "This legacy Reborn package runs only through Wine, which Quillmar did not find.",
  unavailable: "Needs Wine",
  unavailableHint: "Install Wine from your system's software centre or package manager (the \u201Cwine\u201D package), "
    + "then open Quillmar again.",
  runnerCannot: "Wine can't start it",
  runnerCannotDetail: "This Wine cannot start 32-bit Windows programs, and the game's programs are 32-bit. Install "
    + "Wine's 32-bit part (on Debian and Ubuntu, the \u201Cwine32\u201D package), then open Quillmar again.",
  protectedNote: "Your system protects this game folder, so maps and game programs can't be installed into it. ",
});

// The words for the platform an engine overview reports; before any
// overview has arrived (null), the words of this build's platform.
export function wordsFor(platform) {
  return platform === "windows" ? WINDOWS_WORDS : OTHER_WORDS;
}
