// The join pane as the composition root plugs it in.
export { initial } from "./state.js";
export { joinController } from "./controller.js";
export { joinView } from "./view.js";
export { discordSettingsSection } from "./settings-section.js";
export { changeDiscordPresence, syncDiscordPresence } from "./presence.js";
export { currentMapFetchable, shoppingTotals } from "./selectors.js";
export { stateExplanation, stateName } from "./format.js";
