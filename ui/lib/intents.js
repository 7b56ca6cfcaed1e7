// The fixed table of what one feature may ask the composition root to do.
export const INTENT_NAMES = Object.freeze([
  "selectGame",
  "select",
  "activate",
  "refresh",
  "check",
  "openServer",
  "togglePlayerAlert",
]);

export function intentsTable(bindings) {
  const given = bindings ?? {};
  const unknown = Object.keys(given).filter((name) => !INTENT_NAMES.includes(name));
  if (unknown.length > 0) throw new Error(`Unknown intents: ${unknown.join(", ")}`);
  const unbound = INTENT_NAMES.filter((name) => typeof given[name] !== "function");
  if (unbound.length > 0) throw new Error(`Unbound intents: ${unbound.join(", ")}`);
  const table = {};
  for (const name of INTENT_NAMES) table[name] = given[name];
  return Object.freeze(table);
}
