// The Admin section's texts: colour codes removed, failures classified, the
// freshness line, action echoes and feedback, and where passwords are kept.
import { GAME_TYPES } from "./state.js";

// "^1Red" becomes "Red": a caret followed by a digit is a colour code.
export function stripColors(text) {
  return String(text ?? "").replace(/\^[0-9]/g, "");
}

// A rejection object with a text reason keeps it; anything else is "no_answer".
export function failureOf(error) {
  if (error !== null && typeof error === "object" && typeof error.reason === "string") {
    return { reason: error.reason, message: String(error.message ?? "") };
  }
  let message;
  if (typeof error === "string") message = error;
  else if (error !== null && typeof error === "object" && typeof error.message === "string") message = error.message;
  else message = String(error);
  return { reason: "no_answer", message };
}

function age(seconds) {
  if (seconds < 60) return `${seconds}s ago`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  return `${Math.floor(seconds / 3600)}h ago`;
}

// The freshness line of a status entry {status, failure, at, loading}.
export function freshness(entry, now = Date.now()) {
  if (!entry || entry.at === null || entry.at === undefined) {
    return entry && entry.loading ? "Fetching status…" : "No status received yet";
  }
  const seconds = Math.max(0, Math.floor((now - entry.at) / 1000));
  const line = entry.failure ? `Last update ${age(seconds)} · stale` : `Updated ${age(seconds)}`;
  return entry.loading ? `${line} · refreshing…` : line;
}

export function gameTypeName(number) {
  return GAME_TYPES[number] ?? String(number);
}

function who(action, status) {
  const player = status?.players?.find((p) => p.slot === action.slot);
  return player ? stripColors(player.name) : `player ${action.slot}`;
}

// What the console shows for an action.
export function echo(action, status) {
  switch (action.kind) {
    case "kick": return `kick ${who(action, status)}`;
    case "ban": return `ban ${who(action, status)}`;
    case "message": return `message ${who(action, status)}: ${action.text}`;
    case "say": return `say ${action.text}`;
    case "change_map": return `map ${action.map}`;
    case "restart_round": return "restart";
    case "set_rotation": return `rotation ${action.maps.join(" ")}`;
    case "set_game_type": return `g_gametype ${action.game_type} (next map load)`;
    case "console": return action.line;
    default: return action.kind;
  }
}

// The feedback line of an action, while it waits ("busy") or after success.
export function actionFeedback(action, phase) {
  const busy = phase === "busy";
  switch (action.kind) {
    case "change_map": return busy ? `Changing map to ${action.map}…` : `Map change to ${action.map} sent.`;
    case "restart_round": return busy ? "Restarting round…" : "Round restart sent.";
    case "set_rotation": return busy ? "Saving rotation…" : "Rotation saved.";
    case "set_game_type":
      return busy ? "Setting game type…" : `${gameTypeName(action.game_type)} queued for next map load.`;
    case "say": return busy ? "Sending message…" : "Message sent.";
    case "message": return busy ? "Sending player message…" : "Player message sent.";
    case "kick": return busy ? "Kicking player…" : "Kick sent.";
    case "ban": return busy ? "Banning player…" : "Ban sent.";
    case "console": return busy ? "Sending command…" : "Command sent.";
    default: return busy ? "Sending action…" : "Action sent.";
  }
}

export const VAULT_DIALOG_TEXT = Object.freeze({
  credential_manager: "Once the server accepts it, the password is kept in Windows Credential Manager. Quillmar never shows it again.",
  keychain: "Once the server accepts it, the password is kept in your macOS keychain. Quillmar never shows it again.",
  memory: "This system has no password store Quillmar can use, so it keeps the password until it closes.",
  secret_service: "Once the server accepts it, the password is kept in your system keyring. Quillmar never shows it again.",
});

export const VAULT_TEXT = Object.freeze({
  credential_manager: "RCON passwords kept in Windows Credential Manager",
  keychain: "RCON passwords kept in your macOS keychain",
  memory: "RCON passwords kept until Quillmar closes",
  secret_service: "RCON passwords kept in your system keyring",
});

export function vaultDialogText(vault) {
  return Object.hasOwn(VAULT_DIALOG_TEXT, vault) ? VAULT_DIALOG_TEXT[vault] : VAULT_DIALOG_TEXT.memory;
}

export function vaultText(vault) {
  return Object.hasOwn(VAULT_TEXT, vault) ? VAULT_TEXT[vault] : VAULT_TEXT.memory;
}

// "[hh:mm:ss] " in local time, 24-hour.
export function consoleTime(at) {
  const d = new Date(at);
  const two = (n) => String(n).padStart(2, "0");
  return `[${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}]`;
}

// One console line as shown (and copied).
export function consoleLineText(line) {
  return `${consoleTime(line.at)} ${line.kind === "in" ? "> " : ""}${stripColors(line.text)}`;
}

// "{players}/{capacity}", or "{players}" when the capacity is unknown or 0.
export function playerCount(status) {
  const players = Array.isArray(status?.players) ? status.players.length : 0;
  return status?.capacity ? `${players}/${status.capacity}` : String(players);
}
