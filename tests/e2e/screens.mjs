// What the end-to-end runs read off the screens they share: the first-run
// card (and the steps that take a typed folder and choose OpenMoHAA on it)
// and the join pane of the server detail. Elements are found by plain
// locators ({ id }), so this module needs no driver module of its own.
import { waitFor } from "./harness.mjs";

// The first-run card as the player sees it.
export const CARD = `
  const byId = (id) => document.getElementById(id);
  const shown = (node) => node !== null && node.getClientRects().length > 0;
  const primary = byId("setup-primary");
  const reborn = document.querySelector('#setup-programs .setup-program[data-engine="reborn"]');
  return {
    card: shown(byId("setup-root")),
    frame: shown(byId("shell")),
    title: byId("setup-title")?.textContent ?? null,
    lede: byId("setup-lede")?.textContent ?? null,
    error: byId("setup-error")?.textContent ?? null,
    folder: byId("setup-folder-path")?.textContent ?? null,
    games: [...document.querySelectorAll(".setup-folder__games .chip")].map((chip) => chip.textContent),
    storage: byId("setup-storage")?.textContent ?? null,
    rows: [...document.querySelectorAll("#setup-programs .setup-program")].map((row) => ({
      engine: row.dataset.engine,
      state: row.querySelector(".setup-program__state")?.textContent ?? null,
      checked: row.querySelector("input[type=radio]")?.checked ?? false,
    })),
    reborn: reborn ? reborn.textContent : null,
    cardText: byId("setup-root")?.textContent ?? "",
    release: byId("setup-release-version")?.textContent ?? null,
    releaseError: byId("setup-release-error")?.title ?? null,
    primary: primary ? { label: primary.textContent, disabled: primary.disabled } : null,
    errors: window.__e2eErrors ?? null,
  };`;

// The join pane of the server detail.
export const PANE = `
  const slot = document.getElementById("detail-slot");
  const text = (selector) => slot?.querySelector(selector)?.textContent ?? null;
  return {
    state: text(".needs__state"),
    primary: text(".join-primary"),
    primaryDisabled: slot?.querySelector(".join-primary")?.disabled ?? null,
    installs: [...(slot?.querySelectorAll(".install__item") ?? [])].map((li) => li.textContent),
    outcome: text(".outcome .label"),
    failures: [...(slot?.querySelectorAll(".outcome__failure") ?? [])].map((li) => li.textContent),
    errors: window.__e2eErrors ?? null,
  };`;

// Types `folder` into the card and uses it; resolves with the card once the
// folder is taken and the release look-up has ended either way.
export async function useTypedFolder(driver, folder, what) {
  await driver.findElement({ id: "setup-path" }).sendKeys(folder);
  await driver.findElement({ id: "setup-path-use" }).click();
  return waitFor(what, async () => {
    const seen = await driver.executeScript(CARD);
    return seen.folder !== null && seen.rows.length > 0 && (seen.release !== null || seen.releaseError !== null)
      ? seen : null;
  });
}

// Chooses OpenMoHAA's row of the card `taken`; resolves with the card once
// it offers to go on to the servers.
export async function chooseOpenMoHAA(driver, taken) {
  const openmohaa = taken.rows.find((row) => row.engine === "openmohaa");
  if (!openmohaa.checked) await driver.findElement({ id: "setup-engine-openmohaa" }).click();
  return waitFor("OpenMoHAA is chosen", async () => {
    const seen = await driver.executeScript(CARD);
    return seen.primary?.label === "Continue to servers" && !seen.primary.disabled ? seen : null;
  });
}
