// The full-window screenshot viewer: one entry's screenshots, uncropped,
// fitted to the stage and never enlarged past their own pixels, with an
// actual-size view that pans under the pointer, steps with wrap-around and
// a strip of the entry's screenshots. Which screenshot shows lives in the
// section state, so the detail pane and the viewer follow each other.
import { el, fill } from "../../lib/dom.js";
import { icon } from "../../lib/icons.js";
import { state } from "../../lib/store.js";
import { imageState, isDataUrl } from "./parts.js";
import { imageKey } from "./state.js";

// How far a press may travel and still count as a click, in CSS pixels.
export const CLICK_SLOP = 4;

// The scroll offset along one axis that keeps the point under the pointer
// still when the picture goes from fitted to its actual size.
export function scrollToKeep(fraction, start, size, pointer) {
  return Math.max(0, start + fraction * size - pointer);
}

const clamp01 = (value) => Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0.5));

export function screenshotViewer(controller) {
  const title = el("h2", { className: "display heading-sm viewer__title truncate", id: "viewer-title" });
  const count = el("span", { className: "viewer__count data" });
  const zoom = el("button", { type: "button", className: "btn btn--sm viewer__zoom", onclick: () => toggleZoom(null) });
  const close = el("button", { type: "button", className: "btn btn--icon viewer__close", "aria-label": "Close",
    title: "Close (Esc)", onclick: () => closeViewer() }, icon("close", { outline: true }));
  const stage = el("div", { className: "viewer__stage" });
  const previous = el("button", { type: "button", className: "btn viewer__step", "aria-label": "Previous screenshot",
    title: "Previous (\u2190)", onclick: () => step(-1) }, "\u2039");
  const next = el("button", { type: "button", className: "btn viewer__step", "aria-label": "Next screenshot",
    title: "Next (\u2192)", onclick: () => step(1) }, "\u203A");
  const strip = el("div", { className: "viewer__strip", role: "group", "aria-label": "Screenshots" });
  const dialog = el("dialog", { className: "viewer", "aria-labelledby": "viewer-title" },
    el("div", { className: "viewer__head" }, title, count, el("span", { className: "toolbar__spacer" }), zoom, close),
    el("div", { className: "viewer__body" }, previous, stage, next),
    strip);
  document.body.append(dialog);

  let openId = null;
  let actual = false;
  let shotSignature = null;
  let stripSignature = null;
  let picture = null;
  let pan = null;
  let swallowClick = false;

  const isOpen = () => dialog.open === true || dialog.hasAttribute("open");

  function openItem() {
    return openId === null ? null : state.content.items.find((item) => item.id === openId) ?? null;
  }

  // ---- zoom ----

  function zoomPossible() {
    if (!picture || !picture.complete || !(picture.naturalWidth > 0)) return false;
    if (actual) return true;
    const box = picture.getBoundingClientRect();
    return box.width < picture.naturalWidth - 0.5 || box.height < picture.naturalHeight - 0.5;
  }

  function paintZoom() {
    dialog.classList.toggle("viewer--actual", actual);
    const possible = zoomPossible();
    stage.classList.toggle("viewer__stage--zoomable", possible);
    zoom.textContent = actual ? "Fit to window" : "Actual size";
    zoom.disabled = !possible;
    zoom.title = possible ? "Or click the screenshot" : "The screenshot already shows at its actual size";
  }

  function toggleZoom(point) {
    if (!zoomPossible()) return;
    const fitted = picture.getBoundingClientRect();
    const box = stage.getBoundingClientRect();
    const at = point ?? { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    const fx = clamp01((at.x - fitted.left) / fitted.width);
    const fy = clamp01((at.y - fitted.top) / fitted.height);
    actual = !actual;
    paintZoom();
    if (!actual) return;
    stage.scrollLeft = 0;
    stage.scrollTop = 0;
    const full = picture.getBoundingClientRect();
    const origin = stage.getBoundingClientRect();
    stage.scrollLeft = scrollToKeep(fx, full.left - origin.left, full.width, at.x - origin.left);
    stage.scrollTop = scrollToKeep(fy, full.top - origin.top, full.height, at.y - origin.top);
  }

  // ---- painting ----

  function paintShot(item, index, total, value) {
    title.textContent = item.title;
    count.textContent = `${index + 1} of ${total}`;
    const single = total < 2;
    previous.classList.toggle("hidden", single);
    next.classList.toggle("hidden", single);
    strip.classList.toggle("hidden", single);
    actual = false;
    stage.scrollLeft = 0;
    stage.scrollTop = 0;
    if (isDataUrl(value)) {
      picture = el("img", { className: "viewer__picture", src: value, draggable: false,
        alt: `${item.title}, screenshot ${index + 1} of ${total}` });
      picture.addEventListener("load", () => paintZoom());
      fill(stage, picture);
    } else {
      picture = null;
      fill(stage, el("p", { className: "viewer__note" },
        value === "failed" ? "This screenshot did not load." : "Loading the screenshot\u2026"));
    }
    paintZoom();
  }

  function paintStrip(item, index, total) {
    const images = state.content.images;
    const focused = strip.contains(document.activeElement)
      ? Number(document.activeElement.dataset.index) : null;
    fill(strip, Array.from({ length: total }, (_, n) => {
      const value = images.get(imageKey(item.id, n));
      return el("button", {
        type: "button", className: "viewer__thumb", "aria-label": `Screenshot ${n + 1}`,
        "aria-current": n === index ? "true" : null, dataset: { index: n },
        onclick: () => controller.showImageAt(item, n),
      }, isDataUrl(value) ? el("img", { src: value, alt: "", draggable: false }) : null);
    }));
    if (focused !== null) strip.querySelector(`[data-index="${focused}"]`)?.focus();
  }

  function render() {
    if (openId === null || !isOpen()) return;
    const item = openItem();
    if (!item) {
      closeViewer();
      return;
    }
    const total = Number(item.image_count) || 0;
    if (total === 0) {
      closeViewer();
      return;
    }
    const index = controller.shownIndex(item);
    controller.requestImage(item, index);
    const images = state.content.images;
    const value = images.get(imageKey(item.id, index));
    const shot = JSON.stringify([item.id, index, imageState(value)]);
    if (shot !== shotSignature) {
      shotSignature = shot;
      paintShot(item, index, total, value);
    }
    const states = Array.from({ length: total }, (_, n) => imageState(images.get(imageKey(item.id, n))));
    const stripNow = JSON.stringify([item.id, index, states]);
    if (stripNow !== stripSignature) {
      stripSignature = stripNow;
      paintStrip(item, index, total);
    }
  }

  function open(item) {
    const total = Number(item?.image_count) || 0;
    if (total === 0) return;
    openId = item.id;
    actual = false;
    shotSignature = null;
    stripSignature = null;
    for (let index = 0; index < total; index += 1) controller.requestImage(item, index);
    if (!isOpen()) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    }
    render();
    close.focus();
  }

  function forget() {
    openId = null;
    shotSignature = null;
    stripSignature = null;
    picture = null;
    pan = null;
    actual = false;
    dialog.classList.remove("viewer--actual");
    fill(stage);
    fill(strip);
  }

  function closeViewer() {
    if (isOpen()) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
    forget();
  }

  function step(delta) {
    const item = openItem();
    if (item) controller.showImage(item, delta);
  }

  // ---- pointer and keys ----

  stage.addEventListener("click", (event) => {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    if (picture && event.target === picture) toggleZoom({ x: event.clientX, y: event.clientY });
    else if (event.target === stage) closeViewer();
  });
  stage.addEventListener("pointerdown", (event) => {
    swallowClick = false;
    if (!actual || event.button !== 0) return;
    pan = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop, dragging: false };
  });
  stage.addEventListener("pointermove", (event) => {
    if (!pan) return;
    const dx = event.clientX - pan.x;
    const dy = event.clientY - pan.y;
    if (!pan.dragging && Math.hypot(dx, dy) < CLICK_SLOP) return;
    pan.dragging = true;
    stage.classList.add("viewer__stage--dragging");
    stage.scrollLeft = pan.left - dx;
    stage.scrollTop = pan.top - dy;
  });
  const endPan = () => {
    if (!pan) return;
    if (pan.dragging) swallowClick = true;
    pan = null;
    stage.classList.remove("viewer__stage--dragging");
  };
  stage.addEventListener("pointerup", endPan);
  stage.addEventListener("pointercancel", endPan);
  stage.addEventListener("pointerleave", endPan);
  dialog.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      event.preventDefault();
      step(event.key === "ArrowLeft" ? -1 : 1);
    }
  });
  dialog.addEventListener("close", () => forget());
  window.addEventListener("resize", () => { if (openId !== null) paintZoom(); });

  return { open, render, close: closeViewer };
}
