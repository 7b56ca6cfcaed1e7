// The project's public addresses on its code host. They match the build's
// code host and repository path (QUILLMAR_CODE_HOST, QUILLMAR_REPOSITORY_PATH),
// which the opener's allowed list is built from: an address the list does
// not hold is refused by the shell.
export const PROJECT_URL = "https://github.com/Brackstone/quillmar";
