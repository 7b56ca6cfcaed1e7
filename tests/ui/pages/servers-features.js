// Served in place of ui/features/landed.js for the Servers section's page
// checks: the real section, a stand-in setup that hands over the folder
// (and, when asked, enters the section as a ready setup does) and, when the
// test lists watched servers, a stand-in of the alerts' watch monitor.
import * as servers from "/ui/features/servers/index.js";
import { registerSavedScope, update } from "/ui/lib/store.js";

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

// config.watching: [{address, queryPort, hostname, line, count}].
const watching = config.watching ?? null;
const watched = (address) => watching.find((entry) => entry.address === address) ?? null;
const alerts = watching && {
  playerAlertsController: () => ({ start: () => {}, togglePlayerAlert: () => {} }),
  alertsSettingsSection: () => null,
  watchedAddresses: () => new Set(watching.map((entry) => entry.address)),
  watchReading: (address) => (watched(address) ? { count: watched(address).count, checkedAt: null } : null),
  watchedLine: (entry) => watched(entry.address)?.line ?? null,
};
if (watching) {
  registerSavedScope("watching", () => watching.map(({ address, queryPort, hostname }) => ({ address, queryPort, hostname })));
}

export const FEATURES = Object.freeze(alerts ? { servers, setup, alerts } : { servers, setup });
