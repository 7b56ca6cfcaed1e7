// Gives a test file a DOM (jsdom) as the page's globals.
import { JSDOM } from "jsdom";

export function installDom({ width = 1280, height = 800 } = {}) {
  const dom = new JSDOM("<!doctype html><html><body></body></html>", {
    url: "http://quillmar.test/",
    pretendToBeVisual: true,
  });
  const { window } = dom;
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true, writable: true });
  Object.defineProperty(window, "innerHeight", { value: height, configurable: true, writable: true });
  const names = ["window", "document", "Node", "HTMLElement", "Event", "KeyboardEvent",
    "MouseEvent", "FocusEvent", "CSS"];
  for (const name of names) {
    const value = name === "window" ? window : window[name];
    if (value !== undefined) {
      Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
    }
  }
  return window;
}

// Gives an element a fixed box, since jsdom lays nothing out.
export function setRect(element, { left = 0, top = 0, width = 0, height = 0 }) {
  element.getBoundingClientRect = () => ({
    left, top, width, height, right: left + width, bottom: top + height, x: left, y: top,
  });
}

export function key(target, name, options = {}) {
  const event = new window.KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...options });
  target.dispatchEvent(event);
  return event;
}
