// What the setup screens decide from their state record, without drawing:
// whether an engine is installed or usable, its download size, each row's
// state text and notes, the install button's wording, the outcome of an
// install, whether the dialog changed anything, the game a commit opens on
// and the one primary action.
import { ENGINE_LABELS, GAME_LABELS } from "../../lib/catalog.js";
import { bytes, displayPath } from "../../lib/format.js";
import { defaultGame, playableGames } from "../../lib/session.js";

export const RECOMMENDED_ENGINE = "openmohaa";

const INSTALLED_KEYS = Object.freeze({
  original: "original_installed",
  openmohaa: "openmohaa_installed",
  reborn: "reborn_installed",
});

export const engineLabel = (engine) => ENGINE_LABELS[engine] ?? String(engine);
export const gameLabel = (game) => GAME_LABELS[game] ?? String(game);

export function offeredEngines(overview) {
  const engines = overview?.capabilities?.engines;
  return Array.isArray(engines) ? engines : [];
}

// The engines the host does not run, each {engine, reason}, in offer order.
export function unavailableEngines(overview) {
  const listed = overview?.unavailable;
  if (!Array.isArray(listed)) return [];
  const offered = offeredEngines(overview);
  return listed.filter((item) => typeof item?.engine === "string" && !offered.includes(item.engine));
}

// The runner was checked and cannot start the game's 32-bit programs,
// which the original game and Reborn are.
export function runnerCannotStart(v, engine) {
  return (engine === "original" || engine === "reborn") && v.runner?.starts_32bit === false;
}

export const engineUnavailable = (overview, engine) =>
  unavailableEngines(overview).some((item) => item.engine === engine);

// The game's data folders that hold none of its packages.
export function foldersWithoutPackages(overview) {
  const listed = overview?.missing_packages;
  return Array.isArray(listed) ? listed.filter((name) => typeof name === "string") : [];
}

// A folder whose data folders hold none of the game's packages is not the
// game: no program row makes it playable, so the setup cannot finish on it.
export const lacksPackages = (v) => foldersWithoutPackages(v.overview).length > 0;

export function missingPackagesNote(overview) {
  const folders = foldersWithoutPackages(overview);
  if (folders.length === 0) return null;
  const named = folders.join(" and ");
  return `The game's files are missing here: ${named} ${folders.length === 1 ? "holds" : "hold"} none of its `
    + "packages (pak0.pk3 and the others). Choose the folder of your installed game.";
}

// What became of the folder's engine record when it could not be read: the
// words, and whether the player has to move the file before Try again
// can mend it (it could not be set aside).
export function damagedStateNote(overview) {
  const damaged = overview?.damaged_state;
  if (!damaged || typeof damaged.path !== "string") return null;
  const file = displayPath(damaged.path);
  const problem = typeof damaged.problem === "string" ? ` (${damaged.problem})` : "";
  const failure = typeof damaged.failure === "string" ? damaged.failure : null;
  if (typeof damaged.set_aside === "string") {
    const moved = `Quillmar could not read this folder's engine record ${file}${problem}, so it moved the file to `
      + `${displayPath(damaged.set_aside)}`;
    return {
      stuck: false,
      text: failure === null
        ? `${moved} and rebuilt the record from the game's programs.`
        : `${moved}; a new record could not be written (${failure}), so Quillmar goes by the game's programs.`,
    };
  }
  return {
    stuck: true,
    text: `Quillmar cannot read this folder's engine record ${file}${problem}`
      + (failure === null ? "" : ` and could not move it aside (${failure})`)
      + ". Move or delete that file, then choose Try again.",
  };
}

// What the OpenMoHAA row says when the release check failed: the network
// could not be reached, or the code host refused (its answer named), or
// only that it failed.
export function releaseErrorNote(kind, detail) {
  if (kind === "unreachable") {
    if (/returned HTTP \d+/.test(detail)) return `The code host refused the release check (${detail}).`;
    return "Quillmar could not reach the network to check OpenMoHAA's releases.";
  }
  return "Release details could not be checked right now.";
}

export function engineInstalled(overview, engine) {
  const key = INSTALLED_KEYS[engine];
  return Boolean(key && overview?.inventory && overview.inventory[key] === true);
}

// The host runs Reborn. An overview from a build without the package
// says `supported` false for that alone, so there the engines decide.
export function rebornSupported(overview) {
  if (overview?.reborn?.supported === true) return true;
  return !rebornPackaged(overview) && offeredEngines(overview).includes("reborn");
}

// This build carries the Reborn package's facts (an overview without the
// key is from a build that always did).
export function rebornPackaged(overview) {
  return overview?.reborn?.packaged !== false;
}

export const REBORN_NOT_PACKAGED = "Not in this build";
export const REBORN_NOT_PACKAGED_DETAIL = "This Quillmar build carries no Reborn package, so it cannot install Reborn.";

// Installed and, for Reborn, supported: an engine a commit may take.
export function engineAvailable(overview, engine) {
  if (!engineInstalled(overview, engine)) return false;
  return engine !== "reborn" || rebornSupported(overview);
}

// The engine an overview preselects: its resolved engine, or the only one
// offered when the resolved one is not offered.
export function preselectedEngine(overview) {
  const resolved = overview?.resolved ?? null;
  const offered = offeredEngines(overview);
  if ((resolved === null || !offered.includes(resolved)) && offered.length === 1) return offered[0];
  return resolved;
}

const isSize = (value) => typeof value === "number" && Number.isFinite(value);

export function openMohaaPackage(status) {
  return status?.availability === "available" && status.package ? status.package : null;
}

export function downloadSize(v, engine) {
  if (engine === "reborn") {
    return rebornPackaged(v.overview) && isSize(v.overview?.reborn?.size) ? v.overview.reborn.size : null;
  }
  if (engine === "openmohaa") {
    const offered = openMohaaPackage(v.openStatus);
    return offered && isSize(offered.size) ? offered.size : null;
  }
  return null;
}

const isProtected = (v) => v.storage?.status === "protected";

// In the dialog, the session's own folder and engine.
function inUse(v, engine) {
  return v.mode === "change" && v.current !== null && v.candidate !== null
    && v.candidate.root === v.current.root && v.current.engine === engine;
}

export function rowState(v, engine, words) {
  if (engineUnavailable(v.overview, engine)) return words.unavailable;
  if (runnerCannotStart(v, engine)) return words.runnerCannot;
  const installed = engineInstalled(v.overview, engine);
  if (installed && inUse(v, engine)) return "Installed \u00B7 in use";
  if (installed) return "Installed";
  if (engine === "original") return "Not found";
  if (engine === "reborn" && !rebornSupported(v.overview)) return words.rebornUnsupported;
  if (engine === "reborn" && !rebornPackaged(v.overview)) return REBORN_NOT_PACKAGED;
  if (isProtected(v)) return "Needs a copy";
  const size = downloadSize(v, engine);
  if (size !== null) return `${bytes(size)} download`;
  return "Not installed";
}

// The notes of the Reborn row, in order (its install button is apart).
export function rebornNotes(v, words) {
  const notes = [];
  const build = v.overview?.inventory?.reborn_build;
  if (build?.state === "known_other") notes.push(`${build.version} is installed. Quillmar will not call it current.`);
  if (build?.state === "unknown") notes.push("Reborn files are present, but this version is unknown.");
  if (!rebornSupported(v.overview)) notes.push(words.rebornUnsupportedDetail);
  else if (!rebornPackaged(v.overview)) notes.push(REBORN_NOT_PACKAGED_DETAIL);
  return notes;
}

export function rebornButtonLabel(overview) {
  const offer = overview?.reborn ?? {};
  const size = bytes(offer.size);
  if (overview?.inventory?.reborn_build?.state === "current") return `Reinstall this version (${size})`;
  return `Install Reborn ${offer.version} (${size})`;
}

export function openMohaaInstalledNote(status) {
  const build = status?.installed_build;
  switch (build?.state) {
    case "current": return "This exact version is installed.";
    case "unknown": return "OpenMoHAA is installed, but this version is unknown.";
    case "known_other":
      if (build.relation === "older") return `${build.version} is installed, which is newer than this one.`;
      if (build.relation === "same_version") return `${build.version} is installed, from a different release file.`;
      return `${build.version} is installed.`;
    default: return null;
  }
}

export function openMohaaRunningNote(status) {
  const build = status?.installed_build;
  if (!build || build.state === "absent" || status.activity?.state !== "running") return null;
  return "OpenMoHAA is running. Close it first \u2014 Quillmar will not replace files a running program is using.";
}

// The install button's wording comes from the status's state and relation
// only, never from comparing version texts.
export function openMohaaButtonLabel(status) {
  const offered = openMohaaPackage(status);
  if (!offered) return null;
  const version = offered.version;
  const build = status.installed_build;
  let label = `Install ${version}`;
  if (build?.state === "current") label = "Reinstall this version";
  else if (build?.state === "known_other") {
    label = {
      newer: `Update to ${version}`,
      older: `Go back to ${version}`,
      same_version: `Reinstall ${version}`,
    }[build.relation] ?? `Install ${version}`;
  }
  return `${label} (${bytes(offered.size)})`;
}

// What an OpenMoHAA install in this view did, {engine, outcome, version}.
export function outcomeNote(result) {
  if (!result || result.engine !== "openmohaa") return null;
  const outcome = result.outcome ?? {};
  if (outcome.outcome === "deferred") {
    return outcome.reason === "client_running"
      ? "OpenMoHAA was running when the download finished, so nothing in the folder was changed. Close the game and try again."
      : "Quillmar could not confirm OpenMoHAA was closed when the download finished, so nothing in the folder was changed. Close the game and try again.";
  }
  if (outcome.outcome === "updated") return `OpenMoHAA is now ${result.version}, and active.`;
  return `OpenMoHAA ${result.version} is installed and active.`;
}

export const playableKey = (install) => playableGames(install).join(",");

// In the dialog: a candidate whose folder, engine, game or games differ
// from the session's.
export function changed(v) {
  if (v.candidate === null || v.current === null) return false;
  return v.candidate.root !== v.current.root || v.selected !== v.current.engine
    || v.game !== v.current.game || playableKey(v.candidate) !== v.current.playable;
}

// The game a commit opens on.
export function commitGame(v) {
  const playable = playableGames(v.candidate);
  if (v.mode === "change" && v.current && playable.includes(v.current.game)) return v.current.game;
  if (v.game !== null && playable.includes(v.game)) return v.game;
  return defaultGame(v.candidate);
}

// "Opens on …" under the primary button, when the folder plays more.
export function opensOnHint(v) {
  if (v.candidate === null) return null;
  const game = commitGame(v);
  const others = playableGames(v.candidate).filter((other) => other !== game);
  if (others.length === 0) return null;
  return `Opens on ${gameLabel(game)}. Switch to ${others.map(gameLabel).join(" or ")} from the title bar.`;
}

// An install finished in this view (a deferred one changed nothing).
export function installedHere(v) {
  return Boolean(v.result) && v.result.outcome?.outcome !== "deferred";
}

// The primary action: {label, action} with action "commit", "install",
// "close" (the dialog updated the engine in use and has nothing more to do)
// or null (first matching row).
export function primaryAction(v) {
  const none = (label) => ({ label, action: null });
  if (v.mode === "change" && v.missing !== null && v.candidate === null) return none("Choose a game folder");
  if (v.overview === null) return none("Choose a game program");
  if (lacksPackages(v)) return none("Choose a game folder");
  if (v.selected === null || v.selected === undefined) return none("Choose a game program");
  const engine = v.selected;
  const label = engineLabel(engine);
  if (engine === "reborn" && !rebornSupported(v.overview)) return none("Choose an available program");
  if (engineInstalled(v.overview, engine)) {
    if (v.mode !== "change") return { label: "Continue to servers", action: "commit" };
    if (!changed(v)) return installedHere(v) ? { label: "Close", action: "close" } : none("No changes");
    if (engine === v.current?.engine) return { label: "Use this folder", action: "commit" };
    return { label: `Switch to ${label}`, action: "commit" };
  }
  if (engine === "original") return none("Choose an available program");
  if (engine === "reborn" && !rebornPackaged(v.overview)) return none("Choose an available program");
  if (isProtected(v)) return none(`Make a copy to install ${label}`);
  const size = downloadSize(v, engine);
  if (size === null) return none(`${label} can't be installed right now`);
  const then = v.mode === "change" ? "switch" : "continue";
  return { label: `Install ${label} (${bytes(size)}) and ${then}`, action: "install" };
}

// Whether `engine` can run the game now (installed, and startable here) or
// be installed now (a download of a known size; a protected folder is
// copied first).
function settable(v, engine) {
  if (runnerCannotStart(v, engine)) return false;
  if (engineAvailable(v.overview, engine)) return true;
  if (engine === "original" || engineUnavailable(v.overview, engine)) return false;
  if (engine === "reborn" && (!rebornSupported(v.overview) || !rebornPackaged(v.overview))) return false;
  return downloadSize(v, engine) !== null;
}

// The release check of an offered OpenMoHAA has answered either way.
const releaseSettled = (v) => !offeredEngines(v.overview).includes("openmohaa")
  || v.openStatus !== null || Boolean(v.openError);

// On the first run, once the folder and its programs are read: no program
// can be set up now (none installed that starts here, and none can be
// downloaded), so the player may go on without one.
export function noProgramNow(v) {
  if (v.mode !== "first-run" || v.candidate === null || v.overview === null || lacksPackages(v)) return false;
  if (!releaseSettled(v)) return false;
  return !offeredEngines(v.overview).some((engine) => settable(v, engine));
}

// The engine a session without its program names: the one chosen, else
// the first this computer runs.
export function engineWithoutProgram(v) {
  const offered = offeredEngines(v.overview);
  return offered.includes(v.selected) ? v.selected : offered[0] ?? null;
}

export const NO_PROGRAM = Object.freeze({
  title: "No game program can be set up right now.",
  detail: "You can still use the server list, Admin and Settings, and this card comes back at the next start. To "
    + "join a game, set up a program with \u201CChange folder or engine\u2026\u201D in the title bar's game menu.",
  action: "Continue without a game program",
});

// The meter's share in percent, capped at 100; null while unknown.
export function downloadShare(progress) {
  const total = progress?.total;
  if (!isSize(total) || total <= 0) return null;
  const received = isSize(progress.received) ? progress.received : 0;
  return Math.min(100, (received / total) * 100);
}

export function downloadText(progress) {
  const total = progress?.total;
  if (!isSize(total)) return "Preparing download";
  return `${bytes(isSize(progress.received) ? progress.received : 0)} of ${bytes(total)}`;
}

export function copyShare(progress) {
  const total = progress?.total_bytes;
  if (!isSize(total) || total <= 0) return 0;
  const copied = isSize(progress.copied_bytes) ? progress.copied_bytes : 0;
  return Math.min(100, (copied / total) * 100);
}

export function copyText(progress, storage) {
  const copied = isSize(progress?.copied_bytes) ? progress.copied_bytes : 0;
  const total = progress && isSize(progress.total_bytes) ? progress.total_bytes : storage?.source_bytes;
  return `${bytes(copied)} of ${bytes(total)}`;
}
