// The prefilled new-issue link: a template for the player to fill in and
// what the interface knows about the moment the report was opened.
import { errorText } from "../../lib/bridge.js";
import { issueTrackerUrl } from "../../lib/project.js";

// The log-filter variable the program reads at start.
export const LOG_FILTER_VARIABLE = "QUILLMAR_LOG";

const NONE = "(none)";

function orNone(value) {
  return value === null || value === undefined ? NONE : errorText(value);
}

function browseError(error) {
  if (error === null || error === undefined) return NONE;
  if (typeof error === "object" && typeof error.kind === "string") {
    const detail = error.detail === undefined || error.detail === null ? "" : errorText(error.detail);
    return `${error.kind}: ${detail}`;
  }
  return errorText(error);
}

function logLine(logFiles) {
  if (logFiles && typeof logFiles.current === "string" && typeof logFiles.previous === "string") {
    return `Attach \`${logFiles.current}\`. After a crash and restart, also attach \`${logFiles.previous}\`.`;
  }
  return "Attach the Quillmar log from the app's local log folder.";
}

export function issueTemplate(state, logFiles) {
  const s = state ?? {};
  const folder = s.install && s.install.root !== undefined && s.install.root !== null
    ? String(s.install.root) : "(not selected)";
  return [
    "## What happened?",
    "",
    "<describe the problem>",
    "",
    "## What did you expect?",
    "",
    "<describe expected behavior>",
    "",
    "## Steps to reproduce",
    "",
    "1.",
    "2.",
    "3.",
    "",
    "## Quillmar context",
    "",
    `- Game folder: ${folder}`,
    `- Game: ${String(s.game)}`,
    `- Engine: ${String(s.engine ?? null)}`,
    `- Selected server: ${s.selected === null || s.selected === undefined ? NONE : String(s.selected)}`,
    `- Browse error: ${browseError(s.browse ? s.browse.error : null)}`,
    `- Preview error: ${orNone(s.previewError)}`,
    `- Join error: ${orNone(s.joinError)}`,
    "",
    "## Logs",
    "",
    logLine(logFiles),
    `Set \`${LOG_FILTER_VARIABLE}=quillmar=debug\` before starting Quillmar for more detail.`,
  ].join("\n");
}

const UNRESERVED = /[A-Za-z0-9*\-._]/;

// The web-form serialisation of one name or value: UTF-8 bytes, a space as
// "+", and every byte but letters, digits and "*-._" percent-encoded.
export function formEncode(text) {
  const bytes = new TextEncoder().encode(String(text));
  let out = "";
  for (const byte of bytes) {
    const character = String.fromCharCode(byte);
    if (byte < 0x80 && UNRESERVED.test(character)) out += character;
    else if (byte === 0x20) out += "+";
    else out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return out;
}

// Empty when this build has no project page to report to.
export function issueUrl(state, logFiles) {
  const tracker = issueTrackerUrl();
  if (!tracker) return "";
  const query = [
    ["title", "bug: "],
    ["body", issueTemplate(state, logFiles)],
  ].map(([name, value]) => `${formEncode(name)}=${formEncode(value)}`).join("&");
  return `${tracker}?${query}`;
}
