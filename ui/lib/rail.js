// The section rail down the left edge: one button per shown section, then
// Settings at the foot.
import { el, fill } from "./dom.js";
import { icon } from "./icons.js";
import { activeSection, sections, showSection } from "./sections.js";

function share(section) {
  const value = typeof section.progress === "function" ? section.progress() : null;
  if (typeof value !== "number" || Number.isNaN(value)) return null;
  return Math.min(1, Math.max(0, value));
}

export function railView(root, { onSettings } = {}) {
  const settings = el("button", {
    type: "button",
    id: "settings-btn",
    className: "rail__item rail__item--foot",
    title: "Settings",
    onclick: () => { if (typeof onSettings === "function") onSettings(); },
  }, icon("gear", { outline: true }), el("span", { className: "rail__label" }, "Settings"));

  function build(shown) {
    const items = shown.map((section) => el("button", {
      type: "button",
      className: "rail__item",
      dataset: { section: section.id },
      onclick: () => showSection(section.id),
    },
    icon(section.icon, { outline: true }),
    el("span", { className: "rail__label" }, String(section.railLabel ?? section.label)),
    el("span", { className: "rail__progress", hidden: true, "aria-hidden": "true" }, el("span"))));
    fill(root, items, el("span", { className: "rail__spacer" }), settings);
  }

  function render() {
    const shown = sections();
    const ids = shown.map((section) => section.id).join(",");
    if (root.getAttribute("data-sections") !== ids || !root.contains(settings)) {
      build(shown);
      root.setAttribute("data-sections", ids);
    }
    const active = activeSection();
    shown.forEach((section, index) => {
      const item = [...root.querySelectorAll(".rail__item[data-section]")]
        .find((node) => node.dataset.section === section.id);
      if (!item) return;
      if (section === active) item.setAttribute("aria-current", "page");
      else item.removeAttribute("aria-current");
      const progress = item.querySelector(".rail__progress");
      const value = share(section);
      progress.hidden = value === null;
      progress.firstElementChild.style.width = value === null ? "0%" : `${Math.round(value * 100)}%`;
      item.title = value === null
        ? `${section.label} (Ctrl+Shift+${index + 1})`
        : `${section.label}: downloading, ${Math.round(value * 100)}%`;
    });
  }

  return { render, settings };
}
