// The section's operations, one part each: the listing and the Installed
// list (listing.js), installs with progress (installs.js), removal
// (removal.js) and screenshots (screenshots.js).
import * as defaultApi from "./api.js";
import { contentInstalls } from "./installs.js";
import { contentListing } from "./listing.js";
import { contentRemoval } from "./removal.js";
import { contentScreenshots } from "./screenshots.js";

export function contentController({ api = defaultApi } = {}) {
  const listing = contentListing({ api });
  const installs = contentInstalls({ api });
  const removal = contentRemoval({ api });
  const screenshots = contentScreenshots({ api });
  return {
    ensureLoaded: listing.ensureLoaded,
    setTab: listing.setTab,
    search: listing.search,
    setSort: listing.setSort,
    setMode: listing.setMode,
    togglePlayedNow: listing.togglePlayedNow,
    loadMore: listing.loadMore,
    refresh: listing.refresh,
    forget: listing.forget,
    select: listing.select,
    install: installs.install,
    installAndJoin: installs.installAndJoin,
    cancel: installs.cancel,
    remove: removal.remove,
    requestImage: screenshots.requestImage,
    showImage: screenshots.showImage,
    showImageAt: screenshots.showImageAt,
    shownIndex: screenshots.shownIndex,
    openLink: screenshots.openLink,
  };
}
