// Inline icons on a 16-unit grid, drawn in the current text colour so each
// takes the colour and size of the text around it. Holes are inner
// sub-paths under the even-odd rule.

const SVG = "http://www.w3.org/2000/svg";

export const ICON_PATHS = Object.freeze({
  bot: "M8 1.2a.9.9 0 0 1 .9.9v1.3h2.6A2.5 2.5 0 0 1 14 5.9v5.6a2.5 2.5 0 0 1-2.5 2.5h-7A2.5 2.5 0 0 1 2 11.5V5.9a2.5 2.5 0 0 1 2.5-2.5h2.6V2.1a.9.9 0 0 1 .9-.9zM5.8 6.3a1.3 1.3 0 1 0 0 2.6 1.3 1.3 0 0 0 0-2.6zm4.4 0a1.3 1.3 0 1 0 0 2.6 1.3 1.3 0 0 0 0-2.6zM5.5 10.6v1.2h5v-1.2z",
  star: "M8 1.2l2.05 4.3 4.7.6-3.45 3.25.88 4.65L8 11.72 3.82 14l.88-4.65L1.25 6.1l4.7-.6z",
  bell: "M8 1.3a1 1 0 0 1 1 1v.6a4.3 4.3 0 0 1 3.3 4.2v2.9l1.4 2H2.3l1.4-2V7.1A4.3 4.3 0 0 1 7 2.9v-.6a1 1 0 0 1 1-1zM6.3 13h3.4a1.7 1.7 0 0 1-3.4 0z",
  list: "M2 3.2h12v1.6H2zM2 7.2h12v1.6H2zM2 11.2h12v1.6H2z",
  clock: "M8 1.3a6.7 6.7 0 1 1 0 13.4A6.7 6.7 0 0 1 8 1.3zm0 1.5a5.2 5.2 0 1 0 0 10.4A5.2 5.2 0 0 0 8 2.8zM7.3 4.2h1.4v3.5l2.4 1.5-.75 1.2-3.05-1.9z",
  gear: "M6.9 1h2.2l.35 1.9 1.25.55 1.6-1.1 1.55 1.55-1.1 1.6.55 1.25L15 6.9v2.2l-1.9.35-.55 1.25 1.1 1.6-1.55 1.55-1.6-1.1-1.25.55L9.1 15H6.9l-.35-1.9-1.25-.55-1.6 1.1-1.55-1.55 1.1-1.6-.55-1.25L1 9.1V6.9l1.9-.35.55-1.25-1.1-1.6 1.55-1.55 1.6 1.1 1.25-.55zM8 5.6a2.4 2.4 0 1 0 0 4.8 2.4 2.4 0 0 0 0-4.8z",
  dots: "M3 6.5a1.5 1.5 0 1 1 0 3 1.5 1.5 0 0 1 0-3zM8 6.5a1.5 1.5 0 1 1 0 3 1.5 1.5 0 0 1 0-3zM13 6.5a1.5 1.5 0 1 1 0 3 1.5 1.5 0 0 1 0-3z",
  trash: "M6 1.5h4l.5 1.2H14v1.6H2V2.7h3.5zM3.2 5.3h9.6l-.75 8.2a1.2 1.2 0 0 1-1.2 1.1H5.15a1.2 1.2 0 0 1-1.2-1.1zM6 7v5.8h1.2V7zm2.8 0v5.8H10V7z",
  lock: "M8 1.3a3.5 3.5 0 0 1 3.5 3.5v2h.7c.7 0 1.3.6 1.3 1.3v5.3c0 .7-.6 1.3-1.3 1.3H3.8c-.7 0-1.3-.6-1.3-1.3V8.1c0-.7.6-1.3 1.3-1.3h.7v-2A3.5 3.5 0 0 1 8 1.3zm0 1.5a2 2 0 0 0-2 2v2h4v-2a2 2 0 0 0-2-2z",
  reload: "M13 8a5 5 0 1 1-1.5-3.55M11.8 1.8v2.9H8.9",
  servers: "M8 2a6 6 0 1 1 0 12A6 6 0 0 1 8 2zM8 5.6a2.4 2.4 0 1 1 0 4.8 2.4 2.4 0 0 1 0-4.8zM8 .8v2.4M8 12.8v2.4M.8 8h2.4M12.8 8h2.4",
  terminal: "M2.5 2.8h11a1 1 0 0 1 1 1v8.4a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1V3.8a1 1 0 0 1 1-1zM4.3 6l2.2 2-2.2 2M8 10.5h3.6",
  package: "M8 1.5l6 3v7L8 14.5l-6-3v-7zM2 4.5l6 3 6-3M8 7.5v7",
  cards: "M2 2h5v5H2zM9 2h5v5H9zM2 9h5v5H2zM9 9h5v5H9z",
  close: "M3.5 3.5l9 9M12.5 3.5l-9 9",
  expand: "M2 6V2h4M10 2h4v4M14 10v4h-4M6 14H2v-4",
  download: "M7.2 1.5h1.6v7.1l2.6-2.6 1.1 1.1L8 11.6 3.5 7.1l1.1-1.1 2.6 2.6zM2 12.9h12v1.6H2z",
});

export const STROKE_ICONS = Object.freeze(
  ["reload", "servers", "terminal", "package", "cards", "close", "expand"]);

// The same icon drawn by a CSS mask in the current text colour, for places
// that show it on every one of many rows: an element's own `::before`
// (the class `icon-before`) costs the page far less to lay out than an
// inline SVG, or than an element of its own. The masks' rules are made
// from ICON_PATHS and added to the document with the first one asked for.
const MASKS_ID = "icon-masks";

function installMasks() {
  if (document.getElementById(MASKS_ID)) return;
  const style = document.createElement("style");
  style.id = MASKS_ID;
  style.textContent = Object.entries(ICON_PATHS)
    .filter(([name]) => !STROKE_ICONS.includes(name))
    .map(([name, d]) => {
      const svg = `<svg xmlns="${SVG}" viewBox="0 0 16 16"><path fill-rule="evenodd" d="${d}"/></svg>`;
      return `.icon-mask--${name} { --icon-mask: url("data:image/svg+xml,${encodeURIComponent(svg)}"); }`;
    })
    .join("\n");
  document.head.append(style);
}

// The classes that draw icon `name` before an element's content.
export function iconBefore(name) {
  installMasks();
  return `icon-before icon-mask--${name}`;
}

export function icon(name, { outline = false, className } = {}) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("focusable", "false");
  svg.setAttribute("class", ["icon", `icon--${name}`, className].filter(Boolean).join(" "));
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", ICON_PATHS[name] ?? "");
  if (outline) {
    path.setAttribute("fill", "none");
    path.setAttribute("stroke", "currentColor");
    path.setAttribute("stroke-width", "1.3");
    path.setAttribute("stroke-linejoin", "round");
    path.setAttribute("stroke-linecap", "round");
  } else {
    path.setAttribute("fill", "currentColor");
    path.setAttribute("fill-rule", "evenodd");
  }
  svg.append(path);
  return svg;
}
