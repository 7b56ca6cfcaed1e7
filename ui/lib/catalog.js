// The games and engines, spelled and labelled as the native side does.
// CATALOG stays plain JSON data so it can be compared with the native
// enumerations mechanically.
export const CATALOG = Object.freeze({
  "games": [
    { "id": "allied_assault", "label": "Allied Assault" },
    { "id": "spearhead", "label": "Spearhead" },
    { "id": "breakthrough", "label": "Breakthrough" }
  ],
  "engines": [
    { "id": "original", "label": "Original game" },
    { "id": "openmohaa", "label": "OpenMoHAA" },
    { "id": "reborn", "label": "Reborn" }
  ]
});

Object.freeze(CATALOG.games);
Object.freeze(CATALOG.engines);
CATALOG.games.forEach(Object.freeze);
CATALOG.engines.forEach(Object.freeze);

export const GAMES = Object.freeze(CATALOG.games.map((game) => game.id));
export const GAME_LABELS = Object.freeze(
  Object.fromEntries(CATALOG.games.map((game) => [game.id, game.label])));
export const DEFAULT_GAME = GAMES[0];
export const ENGINES = Object.freeze(CATALOG.engines.map((engine) => engine.id));
export const ENGINE_LABELS = Object.freeze(
  Object.fromEntries(CATALOG.engines.map((engine) => [engine.id, engine.label])));
