// Removing what Quillmar installed, from the Installed list.
import { errorText } from "../../lib/bridge.js";
import { state, update } from "../../lib/store.js";
import { withState } from "./installs.js";
import { filenameOf, sessionOf } from "./selectors.js";
import { fileKey } from "./state.js";

export function contentRemoval({ api }) {
  const content = () => state.content;

  async function remove(entry) {
    const filename = filenameOf(entry);
    if (filename === null) return;
    const key = fileKey(filename);
    if (content().installed.removing.has(key)) return;
    const session = sessionOf();
    if (!session) return;
    update((s) => {
      const installed = s.content.installed;
      installed.removing = new Set(installed.removing).add(key);
      const failures = new Map(installed.failures);
      failures.delete(key);
      installed.failures = failures;
    });
    try {
      const outcome = await api.removeInstalledItem(session, filename);
      const gone = fileKey(outcome?.filename ?? filename);
      update((s) => {
        const installed = s.content.installed;
        installed.items = installed.items.filter((row) => fileKey(row.filename) !== key);
        installed.totalSize = installed.items.reduce((sum, row) => sum + (Number(row.size) || 0), 0);
        if (installed.selected === key) installed.selected = installed.items[0] ? fileKey(installed.items[0].filename) : null;
        s.content.items = withState(s.content.items,
          (item) => item.file && fileKey(item.file.filename) === gone, outcome?.state);
      });
    } catch (error) {
      update((s) => {
        const failures = new Map(s.content.installed.failures);
        failures.set(key, errorText(error));
        s.content.installed.failures = failures;
      });
    } finally {
      update((s) => {
        const removing = new Set(s.content.installed.removing);
        removing.delete(key);
        s.content.installed.removing = removing;
      });
    }
  }

  return { remove };
}
