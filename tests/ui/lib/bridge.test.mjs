import { test } from "node:test";
import assert from "node:assert/strict";
import {
  BRIDGE_MISSING, appVersion, errorText, invoke, invokeWithChannel, listen, openUrl,
  focusWindow, requestAttention, clearAttention,
} from "../../../ui/lib/bridge.js";
import { trackEvent, openExternalUrl } from "../../../ui/lib/shell.js";
import { INTENT_NAMES, intentsTable } from "../../../ui/lib/intents.js";
import { installFakeShell, removeFakeShell } from "../helpers/fake-shell.mjs";

test("outside the program every call fails with the missing-bridge text", async () => {
  removeFakeShell();
  assert.throws(() => invoke("app_version", {}), { message: BRIDGE_MISSING });
  assert.throws(() => listen("quillmar://x", () => {}), { message: BRIDGE_MISSING });
  assert.throws(() => openUrl("https://example.invalid/"), { message: BRIDGE_MISSING });
  assert.throws(() => focusWindow(), { message: BRIDGE_MISSING });
  await assert.rejects(invokeWithChannel("browse_servers", {}, "onProgress", () => {}),
    { message: BRIDGE_MISSING });
  await assert.rejects(appVersion(), { message: BRIDGE_MISSING });
  // Usage events are fire and forget: nothing throws, nothing rejects.
  assert.equal(trackEvent({ event: "opened" }), undefined);
});

test("the shell is looked up per call, not at load", async () => {
  removeFakeShell();
  assert.throws(() => invoke("ping", {}));
  installFakeShell({ ping: () => "pong" });
  assert.equal(await invoke("ping", {}), "pong");
  assert.equal(await appVersion(), "0.8.0");
  removeFakeShell();
});

test("a channel delivers while the call is open and drops late messages", async (t) => {
  const outcomes = [
    ["resolves", (args, finish) => finish.resolve({ total: 2 })],
    ["rejects", (args, finish) => finish.reject({ kind: "master_unreachable", detail: "no answer" })],
  ];
  for (const [name, settle] of outcomes) {
    await t.test(name, async () => {
      let channel;
      let finish;
      installFakeShell({
        browse_servers: (args) => {
          channel = args.onProgress;
          return new Promise((resolve, reject) => { finish = { resolve, reject }; });
        },
      });
      const received = [];
      const call = invokeWithChannel("browse_servers", { session: { game: "spearhead" } }, "onProgress",
        (message) => received.push(message));
      await new Promise((resolve) => setImmediate(resolve));
      assert.equal(JSON.stringify({ onProgress: channel }), `{"onProgress":"__CHANNEL__:${channel.id}"}`);
      channel.onmessage({ seq: 1 });
      channel.onmessage({ seq: 2 });
      settle(null, finish);
      await call.catch(() => {});
      channel.onmessage({ seq: 3 });
      assert.deepEqual(received, [{ seq: 1 }, { seq: 2 }]);
      assert.equal(channel.closed, true, "the shell's channel is released");
    });
  }
  removeFakeShell();
});

test("the caller's arguments are not changed and the rejection passes unchanged", async () => {
  const failure = { kind: "no_network", detail: "The network is down." };
  installFakeShell({ browse_servers: () => Promise.reject(failure) });
  const args = { background: true };
  await assert.rejects(invokeWithChannel("browse_servers", args, "onProgress", () => {}),
    (error) => error === failure);
  assert.deepEqual(args, { background: true });
  removeFakeShell();
});

test("listen hands the handler the payload alone and ends with the returned function", async () => {
  const shell = installFakeShell();
  const seen = [];
  const unlisten = await listen("quillmar://hidden-to-tray", (payload) => seen.push(payload));
  shell.emit("quillmar://hidden-to-tray", { first: true });
  unlisten();
  shell.emit("quillmar://hidden-to-tray", { first: false });
  assert.deepEqual(seen, [{ first: true }]);
  removeFakeShell();
});

test("window services and the opener reach the shell", async () => {
  const shell = installFakeShell();
  await focusWindow();
  await requestAttention();
  await clearAttention();
  await openExternalUrl("https://example.invalid/issues/new");
  await assert.rejects(openExternalUrl("file:///etc/passwd"));
  assert.equal(shell.focused, 1);
  assert.deepEqual(shell.attention, ["informational", null]);
  assert.deepEqual(shell.opened, ["https://example.invalid/issues/new"]);
  removeFakeShell();
});

test("trackEvent swallows a failed command", async () => {
  const shell = installFakeShell({ track_event: () => Promise.reject("analytics down") });
  trackEvent({ event: "settings_opened" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(shell.calls, [{ name: "track_event", args: { event: { event: "settings_opened" } } }]);
  removeFakeShell();
});

test("errorText normalises every rejection shape", () => {
  const cases = [
    ["a plain string", "The game folder is gone.", "The game folder is gone."],
    ["an object with a message", { reason: "auth", message: "Wrong password." }, "Wrong password."],
    ["an object with detail and no message", { kind: "master_unreachable", detail: "The master list did not answer." },
      "The master list did not answer."],
    ["an Error", new Error("boom"), "boom"],
    ["undefined", undefined, "undefined"],
    ["null", null, "null"],
    ["a number", 42, "42"],
    ["a prefix in the middle", "Could not write \\\\?\\C:\\Games\\MOHAA\\main: denied",
      "Could not write C:\\Games\\MOHAA\\main: denied"],
    ["a prefix in an object message", { message: "Missing \\\\?\\D:\\x and \\\\?\\E:\\y" }, "Missing D:\\x and E:\\y"],
  ];
  for (const [name, input, expected] of cases) assert.equal(errorText(input), expected, name);
  const other = errorText({ kind: "internal" });
  assert.notEqual(other, "[object Object]");
  assert.match(other, /internal/);
});

test("intentsTable binds exactly the seven intents, in order, frozen", () => {
  const bindings = Object.fromEntries([...INTENT_NAMES].reverse().map((name) => [name, () => name]));
  const table = intentsTable(bindings);
  assert.deepEqual(Object.keys(table), [...INTENT_NAMES]);
  assert.ok(Object.isFrozen(table));
  assert.ok(Object.isFrozen(INTENT_NAMES));
  assert.equal(table.openServer(), "openServer");

  const { check, ...missingCheck } = bindings;
  assert.throws(() => intentsTable({ ...missingCheck, refresh: "not a function" }),
    { message: "Unbound intents: refresh, check" });
  assert.throws(() => intentsTable({ ...missingCheck, joinNow: () => {}, leave: () => {} }),
    { message: "Unknown intents: joinNow, leave" });
  assert.equal(typeof check, "function");
});
