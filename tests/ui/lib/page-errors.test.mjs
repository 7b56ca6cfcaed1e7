import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { SHELL_GLOBAL } from "../../../ui/lib/bridge.js";
import { STACK_FRAMES, describeError, quietly, reportPageError, watchPageErrors } from "../../../ui/lib/page-errors.js";

function recordingShell() {
  const calls = [];
  globalThis[SHELL_GLOBAL] = {
    invoke: async (name, args) => {
      calls.push({ name, args });
      return null;
    },
  };
  return calls;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// One test, since the allowance is the page's own: each step follows the last.
test("errors go to the log with their first frames, a burst then one every ten seconds", async () => {
  mock.timers.enable({ apis: ["Date"], now: 1_000_000 });
  try {
    const calls = recordingShell();

    quietly(() => { throw new TypeError("the row has no address"); });
    quietly(() => Promise.reject(new Error("the list did not load")));
    await settle();
    assert.equal(calls.length, 2);
    assert.deepEqual(calls.map((c) => c.name), ["log_page_error", "log_page_error"]);
    assert.equal(calls[0].args.message, "TypeError: the row has no address");
    assert.equal(calls[1].args.message, "Error: the list did not load");
    assert.equal(calls[0].args.page, "index.html");
    const frames = calls[0].args.stack.split("\n");
    assert.ok(frames.length >= 1 && frames.length <= STACK_FRAMES, calls[0].args.stack);
    assert.ok(frames.every((line) => line.startsWith("at ")), calls[0].args.stack);

    // A loop of errors: the burst's rest, then nothing until time passes.
    for (let i = 0; i < 50; i += 1) reportPageError(new Error(`loop ${i}`), "the watch pass");
    await settle();
    assert.equal(calls.length, 5);
    assert.equal(calls[2].args.message, "the watch pass: Error: loop 0");
    mock.timers.tick(10_000);
    for (let i = 0; i < 5; i += 1) reportPageError(`not an Error ${i}`);
    await settle();
    assert.equal(calls.length, 6);
    assert.equal(calls[5].args.message, "not an Error 0");
    assert.equal(calls[5].args.stack, "");

    // Uncaught errors and rejections of the page come the same way.
    mock.timers.tick(20_000);
    const target = new EventTarget();
    watchPageErrors(target);
    const uncaught = new Event("error");
    uncaught.error = new RangeError("offset out of range");
    target.dispatchEvent(uncaught);
    const rejected = new Event("unhandledrejection");
    rejected.reason = "refused";
    target.dispatchEvent(rejected);
    await settle();
    assert.deepEqual(calls.slice(6).map((c) => c.args.message), ["RangeError: offset out of range", "refused"]);

    // Outside the program nothing throws and nothing is sent.
    delete globalThis[SHELL_GLOBAL];
    mock.timers.tick(60_000);
    assert.doesNotThrow(() => quietly(() => { throw new Error("no shell"); }));
    await settle();
    assert.equal(calls.length, 8);
  } finally {
    mock.timers.reset();
    delete globalThis[SHELL_GLOBAL];
  }
});

test("a long message is cut, and so is each frame", () => {
  const error = new Error("x".repeat(2000));
  error.stack = `Error: ${"x".repeat(2000)}\n${Array.from({ length: 9 }, (_, i) => `    at f${i} (${"p".repeat(400)}.js:1:1)`).join("\n")}`;
  const { message, stack } = describeError(error);
  assert.ok(message.length <= 501, String(message.length));
  const frames = stack.split("\n");
  assert.equal(frames.length, STACK_FRAMES);
  assert.ok(frames.every((line) => line.length <= 201));
});
