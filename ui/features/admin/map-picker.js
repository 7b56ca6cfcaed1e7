// The map field: a combobox whose suggestions are the rotation and the
// current map, filtered by what is typed; any map name may be typed.
import { el, fill } from "../../lib/dom.js";

let nextId = 0;

export function mapPicker({ onChangeMap = () => {} } = {}) {
  const listId = `admin-map-list-${++nextId}`;
  const input = el("input", { type: "text", className: "admin-map__input", id: "admin-map-input",
    placeholder: "dm/mohdm6", role: "combobox", autocomplete: "off", spellcheck: false,
    "aria-autocomplete": "list", "aria-expanded": "false", "aria-controls": listId });
  const toggle = el("button", { type: "button", className: "btn btn--icon admin-map__toggle", tabIndex: -1,
    "aria-label": "Show maps" }, "▾");
  const list = el("ul", { className: "admin-map__list hidden", id: listId, role: "listbox" });
  const element = el("div", { className: "admin-map" }, input, toggle, list);
  let rotation = [];
  let currentMap = null;
  let shown = [];
  let highlight = -1;
  let open = false;

  function suggestions(filter) {
    const all = [];
    for (const name of [...rotation, ...(currentMap ? [currentMap] : [])]) if (!all.includes(name)) all.push(name);
    const needle = filter.trim().toLowerCase();
    return needle === "" ? all : all.filter((name) => name.toLowerCase().includes(needle));
  }

  function draw() {
    list.classList.toggle("hidden", !open);
    input.setAttribute("aria-expanded", String(open));
    if (!open) return;
    if (shown.length === 0) {
      fill(list, el("li", { className: "admin-map__none quiet" }, "No matching maps. You can type any map name."));
      return;
    }
    fill(list, shown.map((name, index) => el("li", {
      role: "option", className: index === highlight ? "admin-map__option is-active" : "admin-map__option",
      "aria-selected": String(index === highlight),
      onmousedown: (event) => { event.preventDefault(); take(name); },
    }, el("span", null, name), name === currentMap ? el("span", { className: "admin-map__current quiet" }, "Current") : null)));
  }

  function openWith(filter) {
    shown = suggestions(filter);
    highlight = -1;
    open = true;
    draw();
  }
  function close() {
    open = false;
    highlight = -1;
    draw();
  }
  function take(name) {
    input.value = name;
    close();
  }

  input.addEventListener("focus", () => openWith(""));
  input.addEventListener("input", () => openWith(input.value));
  input.addEventListener("blur", close);
  toggle.addEventListener("click", () => { if (open) close(); else { input.focus(); openWith(""); } });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      close();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (!open) openWith(input.value);
      if (shown.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      highlight = highlight < 0 ? (step > 0 ? 0 : shown.length - 1) : (highlight + step + shown.length) % shown.length;
      draw();
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (open && highlight >= 0) {
        take(shown[highlight]);
      } else {
        close();
        onChangeMap();
      }
    }
  });

  return {
    element,
    input,
    // A new status: fresh suggestions.
    update(nextRotation, nextMap) {
      rotation = Array.isArray(nextRotation) ? nextRotation : [];
      currentMap = nextMap ?? null;
      if (open) {
        shown = suggestions(input.value);
        draw();
      }
    },
    close,
  };
}
