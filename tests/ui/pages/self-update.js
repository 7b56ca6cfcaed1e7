// The update dialog on its own page with a fake backend: the commands
// answer from window.__answers (an install stays pending unless told), and
// window.__emit sends a progress event as the native side would.
import { composeState } from "/ui/lib/store.js";
import * as feature from "/ui/features/self-update/index.js";

const handlers = [];
window.__answers = {
  check_quillmar_update: () => ({ version: "0.9.0", current_version: "0.8.0" }),
  install_quillmar_update: () => new Promise(() => {}),
  cancel_quillmar_update: () => null,
};
window.__QUILLMAR__ = {
  invoke: async (name) => {
    const answer = window.__answers[name];
    if (!answer) throw `Command ${name} not allowed by ACL`;
    return answer();
  },
  listen: async (event, handler) => {
    handlers.push((payload) => handler({ event, id: 1, payload }));
    return () => {};
  },
};
window.__emit = (payload) => { for (const handler of handlers) handler(payload); };

composeState([feature.initial(), { joining: false }]);
const controller = feature.selfUpdate({ host: document.body, onOffer: () => {} });
window.__controller = controller;
await controller.find();
controller.open();
document.body.dataset.ready = "true";
