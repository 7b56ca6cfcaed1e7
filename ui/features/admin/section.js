// The Admin section as the rail and the window's keys know it: what the
// composition root's one section registration takes from this feature.
// Its detail pane shows only once a server is administered.
import { quietly } from "../../lib/page-errors.js";
import { trackEvent } from "../../lib/shell.js";
import { state } from "../../lib/store.js";

export function adminSection({ controller }) {
  return {
    id: "admin",
    label: "Admin",
    icon: "terminal",
    detailVisible: () => Array.isArray(state.admin?.servers) && state.admin.servers.length > 0,
    refresh: () => quietly(controller.refresh),
    enter: () => trackEvent({ event: "section_opened", section: "admin" }),
  };
}
