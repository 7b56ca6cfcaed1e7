// The Maps & mods section as the rail and the window's keys know it: what
// the composition root's one section registration takes from this feature.
import { quietly } from "../../lib/page-errors.js";
import { trackEvent } from "../../lib/shell.js";
import { installShare } from "./selectors.js";

export function contentSection({ view, controller }) {
  return {
    id: "content",
    label: "Maps & mods",
    railLabel: "Maps\n& mods",
    icon: "package",
    progress: () => installShare(),
    clearSearch: () => { view.clearSearch(); view.focusList(); },
    refresh: () => quietly(controller.refresh),
    enter: () => trackEvent({ event: "section_opened", section: "content" }),
  };
}
