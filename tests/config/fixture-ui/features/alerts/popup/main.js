export const popup = "café";
