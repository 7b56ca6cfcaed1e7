// The white space that names and map keys are trimmed by: one explicit
// class, shared with the native map index (String.prototype.trim also drops
// U+FEFF, which this class deliberately does not).
export const WHITE_SPACE_CLASS =
  "[\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000]";

const leading = new RegExp(`^${WHITE_SPACE_CLASS}+`, "u");
const trailing = new RegExp(`${WHITE_SPACE_CLASS}+$`, "u");
const single = new RegExp(`^${WHITE_SPACE_CLASS}$`, "u");

export function isWhiteSpace(character) {
  return single.test(character);
}

export function trimWhiteSpace(text) {
  return String(text).replace(leading, "").replace(trailing, "");
}
