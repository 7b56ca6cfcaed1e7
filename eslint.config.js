// The pages' lint rules: plain browser modules, no bundler. Run alone with
// `npx eslint ui/`.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["ui/**/*.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      globals: { ...globals.browser },
    },
    rules: {
      "no-empty": ["error", { allowEmptyCatch: false }],
      eqeqeq: ["error", "always", { null: "ignore" }],
      "no-unused-vars": ["error", { args: "after-used", caughtErrors: "none" }],
      "no-undef": "error",
      // A swallowed error leaves no trace: a catch handles its error or
      // sends it to the native log (lib/page-errors.js).
      "no-restricted-syntax": [
        "error",
        {
          selector: "CatchClause[body.body.length=0]",
          message: "An empty catch hides the error: handle it or pass it to reportPageError.",
        },
        {
          selector:
            "CallExpression[callee.property.name='catch'] > ArrowFunctionExpression.arguments[body.type='BlockStatement'][body.body.length=0]",
          message: "An empty .catch hides the error: handle it or pass it to reportPageError.",
        },
      ],
    },
  },
];
