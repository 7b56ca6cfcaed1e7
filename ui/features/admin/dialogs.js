// The Admin section's dialogs, in the page's one dialog: adding a server
// (the only place a password is typed), removing one, a private message, a
// ban and the rotation editor.
import { closeDialog, confirmDialog, openDialog } from "../../lib/dialog.js";
import { el } from "../../lib/dom.js";
import { errorText } from "../../lib/bridge.js";
import { stripColors, vaultDialogText } from "./format.js";

const ADD_LABEL = "Add server";

// Opens the add dialog, filled with `address` and `name` when given; on
// success runs `onAdded(server)`.
export function openAddServer({ controller, vault = "memory", address = "", name = "", onAdded = () => {} } = {}) {
  const addressField = el("input", { type: "text", id: "admin-add-address", placeholder: "203.0.113.4:12203",
    autocomplete: "off", spellcheck: false, value: address ?? "" });
  const passwordField = el("input", { type: "password", id: "admin-add-password", autocomplete: "off" });
  const error = el("p", { className: "admin-dialog__error", role: "alert" });
  const button = el("button", { type: "button", className: "btn btn--primary", id: "admin-add-submit" }, ADD_LABEL);
  const title = name ? `RCON password for ${stripColors(name)}` : "Add a server you run";

  async function submit() {
    if (button.disabled) return;
    error.textContent = "";
    if (addressField.value.trim() === "") {
      error.textContent = "Enter the server's address.";
      return;
    }
    if (passwordField.value === "") {
      error.textContent = "Enter the server's RCON password.";
      return;
    }
    button.disabled = true;
    button.textContent = "Checking with the server…";
    try {
      const server = await controller.add(addressField.value, passwordField.value);
      passwordField.value = "";
      closeDialog();
      onAdded(server);
    } catch (rejection) {
      error.textContent = rejection && typeof rejection === "object" && "message" in rejection
        ? String(rejection.message) : errorText(rejection);
      button.disabled = false;
      button.textContent = ADD_LABEL;
      passwordField.select();
    }
  }
  for (const field of [addressField, passwordField]) {
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        submit();
      }
    });
  }
  button.addEventListener("click", submit);
  openDialog(title,
    el("p", null, "Admin lets you kick and ban players, change the map and type console commands on a server you run, with its RCON password."),
    el("label", { className: "admin-dialog__field", htmlFor: "admin-add-address" }, "Address", addressField),
    el("label", { className: "admin-dialog__field", htmlFor: "admin-add-password" }, "RCON password", passwordField),
    el("p", { className: "quiet admin-dialog__vault" }, vaultDialogText(vault)),
    error,
    el("div", { className: "admin-dialog__foot" }, button));
  (address ? passwordField : addressField).focus();
}

export function confirmRemoveServer({ controller, server }) {
  confirmDialog(`Remove ${stripColors(server.name)} from Admin?`, {
    body: [el("p", null, "Quillmar forgets this server and its RCON password. The server itself is not changed.")],
    action: "Remove",
    actionId: "admin-remove-confirm",
    onConfirm: async () => {
      try {
        await controller.remove(server.address);
      } catch (rejection) {
        openDialog("Remove from Admin", el("p", null, errorText(rejection)));
      }
    },
  });
}

export function openMessagePlayer({ player, onSend }) {
  const field = el("input", { type: "text", id: "admin-message-player", maxLength: 150, autocomplete: "off" });
  const send = () => {
    const text = field.value.trim();
    if (text === "") return;
    closeDialog();
    onSend(text);
  };
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      send();
    }
  });
  openDialog(`Message ${stripColors(player.name)}`,
    el("p", null, "Only this player sees it, in their chat."), field,
    el("div", { className: "admin-dialog__foot" },
      el("button", { type: "button", className: "btn btn--primary", onclick: send }, "Send")));
  field.focus();
}

export function confirmBan({ player, onBan }) {
  confirmDialog(`Ban ${stripColors(player.name)}?`, {
    body: [
      el("p", null, "The server adds this player's address to its ban list and drops them now. They cannot come back from that address."),
      el("p", { className: "quiet" }, "To lift it later, type listbans in the console, then bandel and the ban's number."),
    ],
    action: "Ban",
    actionId: "admin-ban-confirm",
    onConfirm: onBan,
  });
}

export function openEditRotation({ rotation, onSave }) {
  const area = el("textarea", { id: "admin-rotation-text", rows: 8, spellcheck: false });
  area.value = (rotation ?? []).join("\n");
  const save = () => {
    const maps = area.value.split(/\s+/u).filter((piece) => piece !== "");
    if (maps.length === 0) return;
    closeDialog();
    onSave(maps);
  };
  openDialog("Edit rotation",
    el("p", null, "One map per line, in the order the server plays them. The change applies from the next map."),
    area,
    el("div", { className: "admin-dialog__foot" },
      el("button", { type: "button", className: "btn btn--primary", onclick: save }, "Save rotation")));
  area.focus();
}
