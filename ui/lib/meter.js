// The progress meter of the panes: a bar filled to a share of 100, or
// moving without end while the share is not known. `name` marks the meter
// for the part of the page that updates it in place (data-meter).
import { el } from "./dom.js";

export function meter(label, { share = null, name = null } = {}) {
  const indeterminate = share === null;
  const fill = el("div", { className: "meter__fill" });
  if (!indeterminate) fill.style.width = `${share}%`;
  return el("div", {
    className: indeterminate ? "meter meter--indeterminate" : "meter",
    role: "progressbar",
    "aria-label": label,
    "aria-valuemin": indeterminate ? null : "0",
    "aria-valuemax": indeterminate ? null : "100",
    "aria-valuenow": indeterminate ? null : String(Math.round(share)),
    dataset: { meter: name },
  }, fill);
}
