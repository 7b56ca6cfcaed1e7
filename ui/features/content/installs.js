// Catalogue installs with their progress, cancellation, and an install
// that a join waits for.
import { errorText } from "../../lib/bridge.js";
import { quietly } from "../../lib/page-errors.js";
import { state, update } from "../../lib/store.js";
import { CANCELLED } from "./api.js";
import { sessionOf } from "./selectors.js";

// The items with the one `matches` picks out in its new state.
export function withState(items, matches, itemState) {
  return items.map((item) => (matches(item) ? { ...item, state: itemState } : item));
}

export function contentInstalls({ api }) {
  const content = () => state.content;

  async function install(item) {
    const id = item?.id;
    if (!item?.file || item.state !== "available" || content().installs.has(id)) return false;
    const session = sessionOf();
    if (!session) return false;
    update((s) => {
      const installs = new Map(s.content.installs);
      installs.set(id, { received: 0, total: item.file.size, confirming: false });
      s.content.installs = installs;
      const failures = new Map(s.content.failures);
      failures.delete(id);
      s.content.failures = failures;
    });
    const onStep = (step) => {
      const current = content().installs.get(id);
      if (!current) return;
      let next;
      if (step?.phase === "confirming") next = { ...current, confirming: true };
      else if (step?.phase === "downloading") {
        next = { ...current, received: Number(step.received) || 0 };
        if (typeof step.total === "number" && step.total !== 0) next.total = step.total;
      } else return;
      update((s) => {
        const installs = new Map(s.content.installs);
        installs.set(id, next);
        s.content.installs = installs;
      });
    };
    let installedNow = false;
    try {
      const outcome = await api.installCatalogueItem(session, id, onStep);
      installedNow = outcome?.state === "installed";
      update((s) => {
        s.content.items = withState(s.content.items, (known) => known.id === outcome?.id, outcome?.state);
        s.content.installed.loadedFor = null;
      });
    } catch (error) {
      const reason = errorText(error);
      if (reason !== CANCELLED) {
        update((s) => {
          const failures = new Map(s.content.failures);
          failures.set(id, reason);
          s.content.failures = failures;
        });
      }
    } finally {
      update((s) => {
        const installs = new Map(s.content.installs);
        installs.delete(id);
        s.content.installs = installs;
      });
    }
    return installedNow;
  }

  async function installAndJoin(item, row, join) {
    if (item?.state === "installed" || item?.state === "present") return join(row);
    if (await install(item)) return join(row);
    return undefined;
  }

  function cancel(item) {
    if (!content().installs.has(item?.id)) return;
    // The install ends through its own call either way.
    quietly(() => api.cancelCatalogueInstall(item.id));
  }

  return { install, installAndJoin, cancel };
}
