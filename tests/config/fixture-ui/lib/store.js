export function createStore() {
  return { state: {} };
}
