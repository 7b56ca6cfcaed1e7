// The Maps & mods section as the composition root plugs it in.
export { initial } from "./state.js";
export { installShare } from "./selectors.js";
export { contentController } from "./controller.js";
export { contentView } from "./view.js";
export { contentSection } from "./section.js";
