// What other features may take from Settings; the composition root imports
// the rest directly.
export { choice, section, toggle, START_AT_LOGIN_LABEL } from "./dialog.js";
export { setCloseToTray, startAtLogin } from "./api.js";
