// What the page shows of each feature a build may leave out (a setting
// left empty when it was built), as the native side answers
// "build_features": the Maps & mods section without a catalogue, the
// Discord switches without an application identifier, and "Check for
// updates" without an update key. Each table holds the page's own texts for
// the feature off, and checks that nothing is asked for it.
import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";
import { installFakeShell, removeFakeShell } from "../helpers/fake-shell.mjs";

installDom();
installStorage();
const { composeState, state, update } = await import("../../../ui/lib/store.js");
const features = await import("../../../ui/lib/build-features.js");
const servers = await import("../../../ui/features/servers/state.js");
const content = await import("../../../ui/features/content/state.js");
const { contentController } = await import("../../../ui/features/content/controller.js");
const { contentView } = await import("../../../ui/features/content/view.js");
const join = await import("../../../ui/features/join/index.js");
const presence = await import("../../../ui/features/join/presence.js");
const selfUpdate = await import("../../../ui/features/self-update/index.js");
const { openSettings } = await import("../../../ui/features/settings/dialog.js");

const INSTALL = { root: "/games/mohaa", playable: ["allied_assault"] };
const OFF = { catalogue: false, presence: false, self_update: false };
const settle = async () => {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve));
};

composeState([features.buildFeaturesInitial(), servers.initial(), content.initial(), selfUpdate.initial()]);

let shell;
beforeEach(() => {
  installStorage();
  Object.assign(state, features.buildFeaturesInitial(), servers.initial(), content.initial(), selfUpdate.initial(), {
    install: INSTALL, engine: "openmohaa", game: "allied_assault", servers: [], discordRunning: true,
  });
  shell = installFakeShell({
    build_features: () => OFF,
    browse_catalogue: () => ({ entries: [], total: 0, page: 0, has_more: false }),
    catalogue_played_now: () => [],
    installed_content: () => ({ items: [{ id: null, kind: "map", title: "Dock", filename: "dock.pk3",
      page_url: "https://moh-db.example/maps/1", size: 10, installed_at: 1700000000, changed: false }], total_size: 10 }),
    discord_running: () => false,
    set_discord_presence: () => null,
    check_quillmar_update: () => null,
  });
});
afterEach(() => removeFakeShell());

const asked = (name) => shell.calls.filter((call) => call.name === name).length;

test("the build's answer: read once, and a failure or an odd answer leaves every feature on", async () => {
  const cases = [
    ["the build's answer", () => OFF, { catalogue: true, presence: true, self_update: true }],
    ["a failure", () => { throw "Command build_features not allowed by ACL"; }, { catalogue: false, presence: false, self_update: false }],
    ["an odd answer", () => ({ catalogue: "no", presence: null }), { catalogue: false, presence: false, self_update: false }],
    ["features on", () => ({ catalogue: true, presence: true, self_update: true }), { catalogue: false, presence: false, self_update: false }],
  ];
  for (const [what, answer, off] of cases) {
    state.buildFeatures = null;
    assert.equal(features.buildFeaturesPending(), true);
    await features.loadBuildFeatures(async () => answer());
    assert.equal(features.buildFeaturesPending(), false, what);
    for (const name of features.FEATURES) assert.equal(features.featureOff(name), off[name], `${what}: ${name}`);
  }
  await features.loadBuildFeatures();
  assert.equal(asked("build_features"), 1, "the page's own question goes to build_features");
  assert.equal(features.featureOff("catalogue"), true);
});

function mountContent() {
  document.body.replaceChildren();
  const controller = contentController();
  const view = contentView({ controller });
  document.body.append(view.toolbar, view.listPane, view.detail, view.statusbar);
  const render = () => { controller.ensureLoaded(); view.render(); };
  return { controller, view, render };
}

test("Maps & mods without a catalogue says so, asks nothing and links nowhere", async () => {
  const { controller, view, render } = mountContent();
  // While the build's answer is awaited nothing is asked either.
  render();
  await settle();
  assert.equal(asked("browse_catalogue"), 0);
  await features.loadBuildFeatures();
  const texts = [
    // [tab, what the list says]
    ["maps", "No maps and mods catalogue"],
    ["mods", "No maps and mods catalogue"],
  ];
  for (const [tab, title] of texts) {
    controller.setTab(tab);
    render();
    await settle();
    render();
    const below = view.listPane.querySelector(".content-below");
    assert.equal(below.querySelector("h3")?.textContent, title, tab);
    assert.equal(below.querySelector("p")?.textContent, "This Quillmar build has no maps and mods catalogue, so it "
      + "cannot list or install maps and mods. The Installed tab still lists what Quillmar installed.", tab);
    assert.equal(below.querySelector("button"), null, `${tab}: no Try again`);
    assert.equal(view.detail.textContent, "Without a catalogue there are no maps or mods to select here.", tab);
    assert.equal(view.toolbar.querySelector(".content-search").classList.contains("hidden"), true, `${tab}: no search`);
    assert.equal(view.toolbar.querySelector(".filter-chips").classList.contains("hidden"), true, `${tab}: no filters`);
  }
  controller.togglePlayedNow();
  controller.refresh();
  await settle();
  assert.equal(asked("browse_catalogue") + asked("catalogue_played_now"), 0, "no catalogue request, ever");
  // The Installed tab still lists what was installed, without catalogue links.
  controller.setTab("installed");
  render();
  await settle();
  view.render();
  assert.match(view.listPane.textContent, /dock\.pk3/);
  assert.equal(view.statusbar.querySelector("a"), null, "no catalogue site link");
  assert.doesNotMatch(view.detail.textContent, /moh-db/, "no page link in the pane");
});

test("Maps & mods with a catalogue asks as before", async () => {
  shell = installFakeShell({
    build_features: () => ({ catalogue: true, presence: true, self_update: true }),
    browse_catalogue: () => ({ entries: [], total: 0, page: 0, has_more: false }),
    installed_content: () => ({ items: [], total_size: 0 }),
  });
  await features.loadBuildFeatures();
  const { render } = mountContent();
  render();
  await settle();
  assert.equal(asked("browse_catalogue"), 1);
});

test("the Discord switches without an application identifier", async () => {
  const drawn = () => {
    openSettings([join.discordSettingsSection()]);
    return document.querySelector("#info-dialog-body .settings__section");
  };
  document.body.replaceChildren();
  document.body.append(Object.assign(document.createElement("dialog"), { id: "info-dialog" }));
  document.getElementById("info-dialog").append(Object.assign(document.createElement("h2"), { id: "info-dialog-title" }),
    Object.assign(document.createElement("div"), { id: "info-dialog-body" }));
  const cases = [
    // [answer, pane switch offered (the chat app runs), Settings' toggle, Settings' line]
    [OFF, false, false, "This Quillmar build cannot show what you play in your Discord status."],
    [{ ...OFF, presence: true }, true, true,
      "Your Discord friends see the game and the server's name. Needs the Discord app on this computer."],
  ];
  for (const [answer, pane, toggle, line] of cases) {
    await features.loadBuildFeatures(async () => answer);
    assert.equal(presence.presenceOffered(), pane, JSON.stringify(answer));
    const section = drawn();
    assert.equal(section.querySelector("h3").textContent, "Discord");
    assert.equal(Boolean(section.querySelector("#settings-discord-presence")), toggle, JSON.stringify(answer));
    assert.equal(section.querySelector(".settings__hint").textContent, line);
  }
});

test("the About section without an update key checks nothing", async () => {
  document.body.replaceChildren();
  document.body.append(Object.assign(document.createElement("dialog"), { id: "info-dialog" }));
  document.getElementById("info-dialog").append(Object.assign(document.createElement("h2"), { id: "info-dialog-title" }),
    Object.assign(document.createElement("div"), { id: "info-dialog-body" }));
  let checks = 0;
  const draw = () => {
    openSettings([selfUpdate.aboutSettingsSection({ version: "0.8.0", onCheckUpdate: async () => { checks += 1; return null; } })]);
    return document.querySelector("#info-dialog-body .settings__section");
  };
  const cases = [
    // [answer, the note, whether "Check for updates" is offered]
    [OFF, "This Quillmar build does not update itself: updates come with the way you installed it. If you built it "
      + "from source, get the new sources (git pull) and run make run again.", false],
    [{ ...OFF, self_update: true }, null, true],
  ];
  for (const [answer, note, offered] of cases) {
    await features.loadBuildFeatures(async () => answer);
    const section = draw();
    assert.equal(section.querySelector("p.quiet")?.textContent ?? null, note, JSON.stringify(answer));
    const button = [...section.querySelectorAll("button")].find((b) => b.textContent === "Check for updates");
    assert.equal(Boolean(button), offered, JSON.stringify(answer));
  }
  assert.equal(checks, 0);
});
