// What the update dialog says about an offer and a download.

export function offerText(offer) {
  return `Version ${offer?.version} is available. You have ${offer?.current_version}.`;
}

function sizeOf(progress) {
  const total = progress?.total;
  return typeof total === "number" && total !== 0 ? total : null;
}

// The meter's share in percent (at most 100), or null while it is unknown.
export function progressShare(progress) {
  if (progress?.phase !== "downloading") return null;
  const total = sizeOf(progress);
  if (total === null) return null;
  const received = typeof progress.received === "number" ? progress.received : 0;
  return Math.min(100, (received / total) * 100);
}

export function progressText(progress) {
  if (!progress) return "";
  switch (progress.phase) {
    case "verifying": return "Checking the downloaded update";
    case "installing": return "Closing Quillmar and installing the update";
    case "cancelled": return "Download stopped";
    case "downloading": {
      const total = sizeOf(progress);
      if (total === null) return "Downloading update";
      const received = typeof progress.received === "number" ? progress.received : 0;
      return `${Math.round((received / total) * 100)}% downloaded`;
    }
    default: return "";
  }
}
