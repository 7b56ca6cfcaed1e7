// The command behind the bug report.
import { invoke } from "../../lib/bridge.js";

// This run's and the last run's log files: {current, previous}.
export function appLogFiles() {
  try {
    return Promise.resolve(invoke("app_log_files"));
  } catch (error) {
    return Promise.reject(error);
  }
}
