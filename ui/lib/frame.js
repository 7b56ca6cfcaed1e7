// Work done at most once per animation frame, however many times it is
// asked for between two frames: a download or a sweep may report thousands
// of times a second. A page that is not drawn gets no frames, so a timer
// stands in for the frame when none came within FRAME_BOUND_MS.

export const FRAME_BOUND_MS = 100;

// Calls `callback` once, at the next animation frame or after the bound.
export function nextFrame(callback) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    callback();
  };
  if (typeof globalThis.requestAnimationFrame === "function") {
    globalThis.requestAnimationFrame(run);
    setTimeout(run, FRAME_BOUND_MS);
  } else {
    setTimeout(run, 16);
  }
}

export function framePainter(paint, requestFrame = nextFrame) {
  let pending = false;
  return function schedule() {
    if (pending) return;
    pending = true;
    requestFrame(() => {
      pending = false;
      paint();
    });
  };
}
