// Served in place of ui/features/landed.js for the setup screens' page
// checks: the real setup screens and the real Servers section, whose list
// the backend answers, so that a committed first run shows the list.
import * as servers from "/ui/features/servers/index.js";
import * as setup from "/ui/features/setup/index.js";

export const FEATURES = Object.freeze({ servers, setup });
