// Screenshots: asked a few at a time, the newest kept, the one shown of
// each item; and the item's page opened in the browser.
import { quietly } from "../../lib/page-errors.js";
import { openExternalUrl } from "../../lib/shell.js";
import { state, update } from "../../lib/store.js";
import { FAILED, IMAGES_KEPT, IMAGE_CONCURRENCY, LOADING, imageKey } from "./state.js";

const isDataUrl = (value) => typeof value === "string" && value.startsWith("data:");

export function contentScreenshots({ api }) {
  const queue = [];
  let inFlight = 0;

  const content = () => state.content;

  // Keeps the newest IMAGES_KEPT screenshots: the Map's order is the order
  // of showing, oldest first. Marks ("loading", "failed") are not counted.
  function keepRecent(images) {
    let kept = 0;
    for (const value of images.values()) if (isDataUrl(value)) kept += 1;
    for (const [key, value] of images) {
      if (kept <= IMAGES_KEPT) break;
      if (!isDataUrl(value)) continue;
      images.delete(key);
      kept -= 1;
    }
  }

  function serve() {
    while (inFlight < IMAGE_CONCURRENCY && queue.length > 0) {
      const { id, index, key } = queue.shift();
      inFlight += 1;
      let call;
      try {
        call = Promise.resolve(api.catalogueImage(id, index));
      } catch (error) {
        call = Promise.reject(error);
      }
      call.then((url) => (isDataUrl(url) ? url : FAILED), () => FAILED).then((value) => {
        inFlight -= 1;
        update((s) => {
          const images = s.content.images;
          images.delete(key);
          images.set(key, value);
          keepRecent(images);
        });
        serve();
      });
    }
  }

  // Called while painting: marks without notifying. A screenshot already
  // here counts as shown now.
  function requestImage(item, index = 0) {
    const count = Number(item?.image_count) || 0;
    if (!(index >= 0 && index < count)) return;
    const key = imageKey(item.id, index);
    const images = content().images;
    if (images.has(key)) {
      const value = images.get(key);
      if (isDataUrl(value)) {
        images.delete(key);
        images.set(key, value);
      }
      return;
    }
    images.set(key, LOADING);
    queue.push({ id: item.id, index, key });
    serve();
  }

  function shownIndex(item) {
    const count = Number(item?.image_count) || 0;
    const shown = content().shown.get(item?.id) ?? 0;
    return count === 0 ? 0 : Math.min(Math.max(0, shown), count - 1);
  }

  function showImage(item, delta) {
    const count = Number(item?.image_count) || 0;
    if (count < 2) return;
    const next = (((shownIndex(item) + delta) % count) + count) % count;
    update((s) => { s.content.shown = new Map(s.content.shown).set(item.id, next); });
  }

  function showImageAt(item, index) {
    const count = Number(item?.image_count) || 0;
    if (!(Number.isInteger(index) && index >= 0 && index < count) || index === shownIndex(item)) return;
    update((s) => { s.content.shown = new Map(s.content.shown).set(item.id, index); });
  }

  function openLink(url) {
    // A refused or missing opener leaves the page as it was.
    quietly(() => openExternalUrl(url));
  }

  return { requestImage, showImage, showImageAt, shownIndex, openLink };
}
