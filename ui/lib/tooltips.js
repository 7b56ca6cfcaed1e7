// Holds the page's tooltips back while something floats over it. A native
// tooltip is drawn above every element, so a title under an open menu would
// cover the menu: while held, every title attribute outside the kept element
// is parked, including those that appear or change meanwhile (a repaint of
// the rows), and each is put back on release.

const PARKED = "data-parked-title";

function park(node, keep) {
  if (!(node instanceof Element) || !node.hasAttribute("title") || keep.contains(node)) return;
  node.setAttribute(PARKED, node.getAttribute("title"));
  node.removeAttribute("title");
}

function parkWithin(root, keep) {
  park(root, keep);
  if (root instanceof Element || root instanceof Document) {
    for (const node of root.querySelectorAll("[title]")) park(node, keep);
  }
}

// Parks the titles outside `keep` until the returned release is called.
export function holdTooltips(keep) {
  const root = document.body;
  if (!root || typeof MutationObserver !== "function") return () => {};
  parkWithin(root, keep);
  const settle = (records) => {
    for (const record of records) {
      if (record.type === "attributes") park(record.target, keep);
      else for (const node of record.addedNodes) parkWithin(node, keep);
    }
  };
  const watcher = new MutationObserver(settle);
  watcher.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });
  return () => {
    settle(watcher.takeRecords());
    watcher.disconnect();
    for (const node of root.querySelectorAll(`[${PARKED}]`)) {
      if (!node.hasAttribute("title")) node.setAttribute("title", node.getAttribute(PARKED));
      node.removeAttribute(PARKED);
    }
  };
}
