// Served in place of ui/features/landed.js for the Maps & mods section's
// page checks: the real Servers and Maps & mods sections, without the join
// pane (so no join counts as running), and a stand-in setup that hands
// over the folder and enters the Servers section as a ready setup does.
import * as servers from "/ui/features/servers/index.js";
import * as content from "/ui/features/content/index.js";
import { update } from "/ui/lib/store.js";

const config = window.__fakeConfig ?? {};

const setup = {
  setupView: ({ onReady }) => ({
    detect: () => {
      update((s) => {
        s.install = config.install;
        s.engine = "openmohaa";
        s.game = config.install.playable[0];
      });
      onReady();
    },
    change: () => {},
    renderUpdateOffer: () => {},
  }),
  installSettingsSection: () => null,
};

export const FEATURES = Object.freeze({ servers, content, setup });
