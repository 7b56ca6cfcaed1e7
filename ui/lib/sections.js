// The sections the rail switches between, and which one is on screen.
import { state, update } from "./store.js";

export function initial() {
  return { section: "servers" };
}

const registry = [];

export function registerSection(section) {
  if (registry.some((known) => known.id === section.id)) {
    throw new Error(`section ${section.id} is registered twice`);
  }
  registry.push(section);
}

function shown(section) {
  return typeof section.visible !== "function" || section.visible() !== false;
}

export function sections() {
  return registry.filter(shown);
}

export function registeredSections() {
  return [...registry];
}

export function activeSection() {
  const visible = sections();
  return visible.find((section) => section.id === state.section) ?? visible[0] ?? null;
}

export function showSection(id) {
  const section = sections().find((candidate) => candidate.id === id);
  if (!section) return false;
  if (state.section !== id) update((s) => { s.section = id; });
  if (typeof section.enter === "function") section.enter();
  return true;
}

export function resetSections() {
  registry.length = 0;
}
