// The pop-up's stack rules, without the page: newest first, three shown,
// each leaving 8 seconds after it became visible unless the pointer rests
// on the pop-up.
export const SHOWN = 3;
export const LIFETIME_MS = 8000;
export const FADE_MS = 150;
export const TICK_MS = 250;

const serverOf = (card) => (card.address ? `${card.game}|${card.address}` : null);

// A new card on top; every card of the same server (a test alert: of the
// same game) leaves.
export function addCard(stack, card, now) {
  const key = card.address ? serverOf(card) : `test|${card.game}`;
  const kept = stack.filter((c) => (c.address ? serverOf(c) : `test|${c.game}`) !== key);
  return [{ ...card, leavesAt: now + LIFETIME_MS }, ...kept];
}

export function removeCard(stack, eventId) {
  return stack.filter((c) => c.eventId !== eventId);
}

// The shown cards whose time is up.
export function expired(stack, now) {
  return stack.slice(0, SHOWN).filter((c) => c.leavesAt <= now);
}

// Every card's time moves on by the pause.
export function resume(stack, pausedMs) {
  return stack.map((c) => ({ ...c, leavesAt: c.leavesAt + pausedMs }));
}

// Cards that became visible after a removal get their full time from now.
export function revealed(before, after, now) {
  const shownBefore = new Set(before.slice(0, SHOWN).map((c) => c.eventId));
  return after.map((c, i) => (i < SHOWN && !shownBefore.has(c.eventId) ? { ...c, leavesAt: now + LIFETIME_MS } : c));
}

export function hiddenCount(stack) {
  return Math.max(0, stack.length - SHOWN);
}

export function cardTitle(card) {
  return `${card.count} ${card.count === 1 ? "player" : "players"} on ${card.hostname}`;
}
