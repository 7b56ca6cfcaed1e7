// The console under the players: the server's lines with their time, an
// input with a history per server, Clear and Copy output.
import { el, fill } from "../../lib/dom.js";
import { state, update } from "../../lib/store.js";
import { consoleLineText } from "./format.js";

const FOLLOW_WITHIN_PX = 24;

export function consoleView({ controller, copy = (text) => navigator.clipboard.writeText(text) } = {}) {
  const histories = new Map();
  const positions = new Map();
  const unsent = new Map();
  const copied = new Map();
  const result = el("span", { className: "admin-console__result quiet", role: "status" });
  const clear = el("button", { type: "button", className: "btn btn--sm btn--utility", id: "admin-console-clear" }, "Clear");
  const copyButton = el("button", { type: "button", className: "btn btn--sm btn--utility", id: "admin-console-copy" },
    "Copy output");
  const log = el("div", { className: "admin-console__log data", id: "admin-console-log", tabIndex: 0,
    role: "log", "aria-label": "Console" });
  const input = el("input", { type: "text", className: "admin-console__input", id: "admin-console-input",
    autocomplete: "off", spellcheck: false });
  const send = el("button", { type: "button", className: "btn btn--sm", id: "admin-console-send" }, "Send");
  const element = el("section", { className: "admin-console", "aria-label": "Console" },
    el("div", { className: "admin-console__head" }, el("span", { className: "label" }, "Console"), result, clear, copyButton),
    log,
    el("div", { className: "admin-console__entry" }, el("span", { className: "data", "aria-hidden": "true" }, ">"), input, send));
  let shownAddress = null;
  let shownLines = [];

  const address = () => state.admin.selected;
  const busy = (at) => [...state.admin.busy].some((key) => key.startsWith(`${at}:console:`));

  async function submit() {
    const at = address();
    const line = input.value.trim();
    if (!at || line === "" || busy(at)) return;
    const history = histories.get(at) ?? [];
    history.push(line);
    histories.set(at, history);
    positions.delete(at);
    input.value = "";
    unsent.delete(at);
    const took = await controller.act({ kind: "console", line });
    if (!took && address() === at && input.value === "") {
      input.value = line;
      unsent.set(at, line);
    }
  }

  input.addEventListener("keydown", (event) => {
    const at = address();
    if (event.key === "Enter") {
      event.preventDefault();
      submit();
    } else if ((event.key === "ArrowUp" || event.key === "ArrowDown") && at) {
      const history = histories.get(at) ?? [];
      if (history.length === 0) return;
      event.preventDefault();
      let position = positions.has(at) ? positions.get(at) : history.length;
      position = event.key === "ArrowUp" ? Math.max(0, position - 1) : Math.min(history.length, position + 1);
      positions.set(at, position);
      input.value = position < history.length ? history[position] : "";
    }
  });
  input.addEventListener("input", () => { if (address()) unsent.set(address(), input.value); });
  send.addEventListener("click", submit);
  clear.addEventListener("click", () => {
    const at = address();
    if (at) update((s) => { s.admin.consoles.delete(at); });
  });
  copyButton.addEventListener("click", async () => {
    const at = address();
    const lines = state.admin.consoles.get(at) ?? [];
    let text;
    try {
      await copy(lines.map(consoleLineText).join("\n"));
      text = "Output copied.";
    } catch {
      text = "Could not copy. Select the output and copy it manually.";
    }
    copied.set(at, text);
    result.textContent = text;
  });

  function render() {
    const at = address();
    const listed = new Set(state.admin.servers.map((s) => s.address));
    for (const map of [histories, positions, unsent, copied]) {
      for (const key of [...map.keys()]) if (!listed.has(key)) map.delete(key);
    }
    const lines = at ? state.admin.consoles.get(at) ?? [] : [];
    input.disabled = !at;
    input.placeholder = at ? "Type an RCON command" : "Add a server to use the console";
    const sending = at ? busy(at) : false;
    send.disabled = !at || sending;
    send.textContent = sending ? "Sending…" : "Send";
    clear.disabled = lines.length === 0;
    copyButton.disabled = lines.length === 0;
    if (at !== shownAddress) {
      input.value = at ? unsent.get(at) ?? "" : "";
      result.textContent = at ? copied.get(at) ?? "" : "";
    }
    if (at === shownAddress && lines === shownLines) return;
    const serverChanged = at !== shownAddress;
    const follow = serverChanged || log.scrollHeight - log.scrollTop - log.clientHeight <= FOLLOW_WITHIN_PX;
    // The oldest lines that the limit pushed out: the reader's place moves
    // up by their height.
    const removed = serverChanged || lines.length === 0 ? 0 : Math.max(0, shownLines.indexOf(lines[0]));
    let removedHeight = 0;
    for (let i = 0; i < removed && i < log.children.length; i += 1) removedHeight += log.children[i].offsetHeight;
    const top = log.scrollTop;
    fill(log, lines.map((line) => el("div", { className: `admin-console__line admin-console__line--${line.kind}` },
      consoleLineText(line))));
    log.scrollTop = follow ? log.scrollHeight : Math.max(0, top - removedHeight);
    shownAddress = at;
    shownLines = lines;
  }

  return {
    element,
    render,
    focusInput: () => input.focus(),
    clearInput: () => {
      input.value = "";
      if (address()) unsent.delete(address());
    },
  };
}
