# A throwaway desktop keychain for the tests: gnome-keyring's Secret Service on a private D-Bus
# session bus. Source this file, then:
#   keyring_start [DIR] [PASSWORD]  exports DBUS_SESSION_BUS_ADDRESS and VARNOTH_TEST_KEYRING
#   keyring_stop                    stops both processes by pid and removes DIR
# Safe under `set -euo pipefail`. Nothing under the real home is read or written: the daemon gets
# private XDG folders, and neither the bus nor the daemon sees a display (a keyring prompt on a
# display would block for ever).

keyring_start() {
  local pass=${2:-varnoth-test-keyring} out i
  KR_DIR=${1:-$(mktemp -d /tmp/varnoth-keyring.XXXXXX)}
  KR_OWN_DIR=1
  mkdir -p "$KR_DIR/run" "$KR_DIR/data"
  chmod 700 "$KR_DIR" "$KR_DIR/run"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null) || {
    echo "keyring: dbus-daemon did not start" >&2; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=${out%%$'\n'*}
  KR_BUS_PID=${out##*$'\n'}
  # In the foreground so that $! is the daemon's pid; --unlock reads the password from stdin and
  # creates (or unlocks) the 'login' collection, which the 'default' alias then names.
  printf '%s' "$pass" | env -u DISPLAY -u WAYLAND_DISPLAY \
      XDG_RUNTIME_DIR="$KR_DIR/run" XDG_DATA_HOME="$KR_DIR/data" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$KR_DIR/daemon.log" 2>&1 &
  KR_DAEMON_PID=$!
  # Wait for the name to be owned. Calling the service instead would D-Bus-activate a second,
  # locked daemon.
  for i in $(seq 1 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      export VARNOTH_TEST_KEYRING=$KR_DIR
      return 0
    fi
    if ! kill -0 "$KR_DAEMON_PID" 2>/dev/null; then
      cat "$KR_DIR/daemon.log" >&2
      keyring_stop
      return 1
    fi
    sleep 0.05
  done
  echo "keyring: gnome-keyring-daemon did not register org.freedesktop.secrets" >&2
  keyring_stop
  return 1
}

keyring_stop() {
  if [ -n "${KR_DAEMON_PID:-}" ]; then
    kill "$KR_DAEMON_PID" 2>/dev/null || true
    wait "$KR_DAEMON_PID" 2>/dev/null || true
  fi
  if [ -n "${KR_BUS_PID:-}" ]; then kill "$KR_BUS_PID" 2>/dev/null || true; fi
  if [ -n "${KR_DIR:-}" ] && [ "${KR_OWN_DIR:-0}" = 1 ]; then rm -rf "$KR_DIR"; fi
  unset DBUS_SESSION_BUS_ADDRESS VARNOTH_TEST_KEYRING KR_DAEMON_PID KR_BUS_PID KR_DIR KR_OWN_DIR
  return 0
}
