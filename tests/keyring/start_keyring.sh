# Sourced by the keyring checks (under dbus-run-session): a fresh home and a
# GNOME Keyring daemon with its secrets component, unlocked with a throwaway
# password; returns once the daemon owns the Secret Service name. Exits 77
# (skipped) where the daemon or secret-tool is missing.
command -v gnome-keyring-daemon >/dev/null 2>&1 || { echo "no gnome-keyring-daemon"; exit 77; }
command -v secret-tool >/dev/null 2>&1 || { echo "no secret-tool"; exit 77; }
home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'throwaway\n' | gnome-keyring-daemon --unlock --components=secrets)"
daemon_pid=${GNOME_KEYRING_PID:-}
trap 'kill "$daemon_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1))
  [ $i -lt 100 ] || { echo "the keyring never came up"; exit 1; }
  sleep 0.1
done
