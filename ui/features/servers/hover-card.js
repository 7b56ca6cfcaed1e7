// The card that shows a server's whole name and address over its row while
// the pointer rests on the name. It is drawn by the page rather than left to
// a native tooltip, because a native tooltip kept the text of the row it was
// first shown for while it followed the pointer onto the next one. The card
// always reads the row that is under the pointer now: on every move, and
// again after the rows were rebuilt under a pointer that did not move.
import { el } from "../../lib/dom.js";

export const HOVER_DELAY_MS = 450;
// A card put away this recently comes back at once on the next name, so
// that moving down the list reads name after name.
const BROWSE_MS = 600;

// `tbody`: the rows' parent; each name element carries `data-hover` (the
// card's text). Returns `refresh()`, called after the rows were repainted.
export function hoverCard(tbody) {
  const card = el("div", { className: "hover-card hidden", role: "tooltip", id: "servers-hover-card" });
  let pointer = null;
  let shownFor = null;
  let timer = null;
  let hiddenAt = -Infinity;

  function nameAt(point) {
    if (!point || typeof document.elementFromPoint !== "function") return null;
    const hit = document.elementFromPoint(point.x, point.y);
    const name = hit instanceof Element ? hit.closest("[data-hover]") : null;
    return name && tbody.contains(name) ? name : null;
  }

  function hide() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (shownFor !== null) hiddenAt = Date.now();
    shownFor = null;
    card.classList.add("hidden");
    card.textContent = "";
  }

  function show(name) {
    shownFor = name;
    card.textContent = name.dataset.hover;
    if (!card.isConnected) document.body.append(card);
    card.classList.remove("hidden");
    const box = name.getBoundingClientRect();
    const width = card.offsetWidth;
    const height = card.offsetHeight;
    const left = Math.max(4, Math.min(box.left, window.innerWidth - width - 4));
    const below = box.bottom + 4;
    const top = below + height <= window.innerHeight - 4 ? below : Math.max(4, box.top - height - 4);
    card.style.left = `${Math.round(left)}px`;
    card.style.top = `${Math.round(top)}px`;
  }

  // Shows, keeps or moves the card for whatever is under the pointer now.
  function follow() {
    const name = nameAt(pointer);
    if (name === null) {
      hide();
      return;
    }
    if (name === shownFor && card.textContent === name.dataset.hover) return;
    if (shownFor !== null || Date.now() - hiddenAt < BROWSE_MS) {
      show(name);
      return;
    }
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (nameAt(pointer) === name && name.isConnected) show(name);
    }, HOVER_DELAY_MS);
  }

  tbody.addEventListener("pointermove", (event) => {
    pointer = { x: event.clientX, y: event.clientY };
    follow();
  });
  tbody.addEventListener("pointerleave", () => {
    pointer = null;
    hide();
    hiddenAt = -Infinity;
  });
  // A press, a menu or a scroll puts the card away until the pointer rests again.
  const putAway = () => { hide(); hiddenAt = -Infinity; };
  for (const type of ["pointerdown", "contextmenu", "wheel"]) tbody.addEventListener(type, putAway);
  tbody.closest(".list-pane")?.addEventListener("scroll", putAway, { passive: true });

  return {
    refresh: () => { if (pointer !== null && (shownFor !== null || timer !== null)) follow(); },
    hide: putAway,
    element: card,
  };
}
