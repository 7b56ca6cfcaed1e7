// The Admin section: servers the player runs, administered over RCON.
export { initial } from "./state.js";
export { adminController } from "./controller.js";
export { adminView } from "./view.js";
export { adminSection } from "./section.js";
export { openAddServer } from "./dialogs.js";
export { adminSettingsSection } from "./settings-section.js";
