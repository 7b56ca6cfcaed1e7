// Served in place of ui/features/landed.js for the Admin section's page
// checks: the real Servers and Admin sections and a stand-in setup that
// hands over a ready folder.
import * as admin from "/ui/features/admin/index.js";
import * as servers from "/ui/features/servers/index.js";
import { update } from "/ui/lib/store.js";

const setup = {
  setupView: () => ({
    detect: () => {
      update((s) => {
        s.install = { root: "/games/mohaa", products: ["allied_assault"], playable: ["allied_assault"] };
        s.engine = "openmohaa";
        s.game = "allied_assault";
      });
    },
    change: () => {},
    renderUpdateOffer: () => {},
  }),
  installSettingsSection: () => null,
};

export const FEATURES = Object.freeze({ servers, admin, setup });
