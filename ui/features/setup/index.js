// The setup screens: the first-run card, the change dialog and the
// "Game and engine" section of Settings.
export { setupView } from "./view.js";
export { installSettingsSection } from "./settings-section.js";
