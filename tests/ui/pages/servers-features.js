// Served in place of ui/features/landed.js for the Servers section's page
// checks: the real section, and a stand-in setup that hands over the
// folder (and, when asked, enters the section as a ready setup does).
import * as servers from "/ui/features/servers/index.js";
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
      if (config.ready) onReady();
    },
    change: () => {},
    renderUpdateOffer: () => {},
  }),
  installSettingsSection: () => null,
};

export const FEATURES = Object.freeze({ servers, setup });
