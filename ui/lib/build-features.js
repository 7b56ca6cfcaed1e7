// What this build can do, asked once at start ("build_features"): whether
// it has a maps and mods catalogue, the chat app's status and updates of
// its own. A setting left empty when the program was built switches its
// feature off, and the page then neither offers it nor asks for it.
//
// The answer lives under the store key `buildFeatures`: null while it is
// being asked, then the answer. A missing key (a page without the native
// side, or a feature's own tests) and a failed question count every feature
// as on, as the page behaved before it asked.
import { invoke } from "./bridge.js";
import { state, update } from "./store.js";

export const FEATURES = Object.freeze(["catalogue", "presence", "self_update"]);

export function buildFeaturesInitial() {
  return { buildFeatures: null };
}

// Asks once; resolves when the answer (or the failure) is in the store.
export async function loadBuildFeatures(ask = () => invoke("build_features", {})) {
  let answer;
  try {
    answer = await ask();
  } catch {
    answer = null;
  }
  const known = {};
  for (const name of FEATURES) if (typeof answer?.[name] === "boolean") known[name] = answer[name];
  update((s) => { s.buildFeatures = known; });
}

// Whether the answer is still awaited.
export function buildFeaturesPending(s = state) {
  return s.buildFeatures === null;
}

// Off only when the build said so.
export function featureOff(name, s = state) {
  return s.buildFeatures?.[name] === false;
}
