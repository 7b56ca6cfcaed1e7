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
    detail: byId("setup-refusal-detail")?.textContent ?? null,
    parent: byId("setup-use-parent") ? byId("setup-refusal").querySelector(".setup-refusal__path")?.textContent : null,
    folderDone: document.querySelector(".setup-step")?.classList.contains("setup-step--done") ?? false,
    goOn: shown(byId("setup-go-on")) ? byId("setup-go-on").textContent : null,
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

// The first-run card's sticky footer, at the top of the card's scroll and at
// its end: whether it is the card's last part, how far its bottom is from
// the card's (nothing of the card below it), whether it is in view, and
// what else of the card is drawn over its box.
export const CARD_FOOTER = `
  const card = document.querySelector(".setup-card");
  const footer = document.getElementById("setup-footer");
  const root = document.getElementById("setup-root");
  const look = () => {
    const box = footer.getBoundingClientRect();
    const cardBox = card.getBoundingClientRect();
    const over = [];
    for (let x = box.left + 4; x < box.right - 4; x += 24) {
      for (let y = Math.max(0, box.top + 2); y < Math.min(innerHeight, box.bottom - 2); y += 8) {
        const hit = document.elementFromPoint(x, y);
        if (hit && card.contains(hit) && !footer.contains(hit)) over.push(hit.id || hit.className || hit.tagName);
      }
    }
    return { over: [...new Set(over)], inView: box.bottom <= innerHeight + 0.5,
      gap: Math.round(cardBox.bottom - parseFloat(getComputedStyle(card).borderBottomWidth) - box.bottom) };
  };
  root.scrollTop = 0;
  const top = look();
  root.scrollTop = root.scrollHeight;
  const end = look();
  root.scrollTop = 0;
  return { last: card.lastElementChild === footer, top, end, size: [innerWidth, innerHeight] };`;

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
    joinError: text(".note--bad[role=alert]"),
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
