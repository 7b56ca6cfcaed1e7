// Paints at most once per animation frame, however many times it is asked
// between two frames: a download may report thousands of times a second.

function browserFrame(callback) {
  if (typeof globalThis.requestAnimationFrame === "function") return globalThis.requestAnimationFrame(callback);
  return setTimeout(callback, 16);
}

export function framePainter(paint, requestFrame = browserFrame) {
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
