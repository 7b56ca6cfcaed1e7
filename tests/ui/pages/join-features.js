// Served in place of ui/features/landed.js for the join pane's page checks:
// the real Servers section and join pane, a stand-in setup that hands over
// the folder and enters the section, and, when the test asks for it, a
// stand-in of the player alerts' watch rules.
import * as servers from "/ui/features/servers/index.js";
import * as join from "/ui/features/join/index.js";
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

// config.watching: {address: threshold}.
const watches = new Map(Object.entries(config.watching ?? {}));
const alerts = config.watching && {
  playerAlertsController: () => ({
    start: () => {},
    togglePlayerAlert: (row) => {
      if (watches.has(row.address)) watches.delete(row.address);
      else watches.set(row.address, 1);
      update(() => {});
    },
  }),
  alertsSettingsSection: () => null,
  THRESHOLDS: Object.freeze([1, 2, 4, 8, 12]),
  playerAlert: (game, address) => (watches.has(address) ? { threshold: watches.get(address) } : null),
  setAlertThreshold: (game, address, threshold) => { watches.set(address, threshold); },
};

export const FEATURES = Object.freeze(alerts ? { servers, join, setup, alerts } : { servers, join, setup });
