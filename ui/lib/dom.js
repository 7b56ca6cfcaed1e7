// The element builder. Everything on screen is built as elements and text
// nodes: names from servers and players never become markup.

function applyProps(node, props) {
  if (!props) return;
  for (const key of Object.keys(props)) {
    const value = props[key];
    if (value === null || value === undefined) continue;
    if (key.startsWith("on") && typeof value === "function") {
      node.addEventListener(key.slice(2).toLowerCase(), value);
    } else if (key === "dataset") {
      for (const name of Object.keys(value)) {
        const data = value[name];
        if (data !== null && data !== undefined) node.dataset[name] = String(data);
      }
    } else if (key === "className") {
      node.className = value;
    } else if (key !== "list" && key in node && !isMarkupProperty(key)) {
      node[key] = value;
    } else {
      node.setAttribute(key, value === true ? "" : String(value));
    }
  }
}

// Properties that parse markup are never set; such a key is an attribute.
function isMarkupProperty(key) {
  return key === "innerHTML" || key === "outerHTML" || key === "srcdoc";
}

function appendChildren(node, children, depth = 0) {
  for (const child of children) {
    if (child === null || child === undefined || child === false || child === true) continue;
    if (Array.isArray(child)) {
      if (depth < 64) appendChildren(node, child, depth + 1);
    } else if (typeof child === "string" || typeof child === "number") {
      node.append(document.createTextNode(String(child)));
    } else {
      node.append(child);
    }
  }
}

export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  applyProps(node, props);
  appendChildren(node, children);
  return node;
}

// Sets a node's text only when it differs: the same text set again would
// still replace the node's text, which the browser lays out and paints anew.
export function setText(node, value) {
  if (node.textContent !== value) node.textContent = value;
  return node;
}

export function fill(node, ...children) {
  node.replaceChildren();
  appendChildren(node, children);
  return node;
}

export function frag(...children) {
  const fragment = document.createDocumentFragment();
  appendChildren(fragment, children);
  return fragment;
}

export function $(selector, root = document) {
  return root.querySelector(selector);
}

function escapeKey(key) {
  if (globalThis.CSS && typeof CSS.escape === "function") return CSS.escape(key);
  return String(key).replace(/["\\]/g, "\\$&");
}

export function focusKeySelector(key) {
  return `[data-focus-key="${escapeKey(key)}"]`;
}

function selectionOf(element) {
  try {
    const { selectionStart, selectionEnd } = element;
    if (typeof selectionStart === "number" && typeof selectionEnd === "number") {
      return { start: selectionStart, end: selectionEnd };
    }
  } catch {
    // Element types without selection ranges throw here.
    return null;
  }
  return null;
}

// Runs `repaint` without stealing the caret from the region.
export function preserveFocus(region, repaint) {
  const active = document.activeElement;
  let key = null;
  let selection = null;
  if (active && active !== region && region.contains(active)) {
    key = active.getAttribute("data-focus-key");
    if (key !== null) selection = selectionOf(active);
  }
  repaint();
  if (key === null) return;
  const target = region.querySelector(focusKeySelector(key));
  if (!target) return;
  target.focus();
  if (selection && typeof target.setSelectionRange === "function") {
    try {
      target.setSelectionRange(selection.start, selection.end);
    } catch {
      // An input type that forbids ranges keeps the focus alone.
      return;
    }
  }
}
