// The features that have landed, by the name the composition root (app.js)
// plugs each in under. A feature missing here is missing from the page: no
// section, no settings section, no listener of its own. A feature plugs in
// by adding its entry with the operations below (their contracts are the
// feature's own):
//
//   servers:    initial, SCOPES, loadFilters, saveFilters, listIsStale, selectedRow,
//               browse, checks, serversView, serversSection, nonResultsBreakdown,
//               serverListSettingsSection
//   join:       initial, joinController, joinView, discordSettingsSection, syncDiscordPresence
//   content:    initial, installShare, contentController, contentView, contentSection
//   admin:      initial, adminController, adminView, adminSection, openAddServer, adminSettingsSection
//   alerts:     playerAlertsController, alertsSettingsSection, focusQuillmar,
//               watchedAddresses, watchReading, watchedLine,
//               playerAlert, setAlertThreshold, THRESHOLDS
//   setup:      setupView, installSettingsSection
//   selfUpdate: initial, selfUpdate, aboutSettingsSection
//   privacy:    privacySettingsSection
//
// Only the composition root reads this table: a feature that needs a
// neighbour is handed what it reads of it. Modules that register
// preferences or saved scopes do so as they load, so they must be imported
// here (statically), before app.js reads anything.
import * as admin from "./admin/index.js";
import * as alerts from "./alerts/index.js";
import * as servers from "./servers/index.js";
import * as join from "./join/index.js";
import * as content from "./content/index.js";
import * as privacy from "./settings/privacy.js";
import * as selfUpdate from "./self-update/index.js";
import * as setup from "./setup/index.js";

export const FEATURES = Object.freeze({ servers, join, content, admin, alerts, privacy, selfUpdate, setup });
