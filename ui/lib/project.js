// The project's public page on its code host, as this build names it. The
// native side hands it to the page before any module runs
// (`window.__QUILLMAR_BUILD__.projectUrl`, from QUILLMAR_CODE_HOST and
// QUILLMAR_REPOSITORY_PATH), and builds the opener's allowed list from the
// same two settings, so a link made here is one the shell lets through. A
// build without a code host has no project page: the links are then empty
// and the page offers none.
export function projectUrl() {
  const build = globalThis.__QUILLMAR_BUILD__;
  const url = build && typeof build.projectUrl === "string" ? build.projectUrl : "";
  return url.startsWith("https://") ? url.replace(/\/+$/, "") : "";
}

function onProject(path) {
  const project = projectUrl();
  return project ? `${project}${path}` : "";
}

// Where the read-me says what usage statistics are sent.
export function telemetryDetailsUrl() {
  return onProject("/blob/main/README.md#telemetry");
}

// The project's new-issue form.
export function issueTrackerUrl() {
  return onProject("/issues/new");
}
