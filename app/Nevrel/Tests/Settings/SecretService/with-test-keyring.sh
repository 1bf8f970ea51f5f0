#!/usr/bin/env bash
# Runs the secret-service test binary against a throw-away GNOME Keyring on
# a private session bus (the tests of a job thread of their own in a second
# process), then once more without any session bus.
#
# Nothing of the calling session reaches the test: the environment is
# cleared, HOME and the XDG folders point into a temporary folder, and the
# only bus is the one dbus-run-session starts. A keyring that cannot be
# started fails the run; it is never skipped.
set -euo pipefail

if [ "${1:-}" != "--inside" ] && [ "${1:-}" != "--restart" ]; then
  if [ $# -lt 1 ]; then
    echo "usage: $0 <test binary> [arguments]" >&2
    exit 2
  fi
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
      echo "with-test-keyring: $tool is missing (scripts/deps installs it)" >&2
      exit 1
    fi
  done
  sandbox="$(mktemp -d "${TMPDIR:-/tmp}/nevrel-keyring.XXXXXX")"
  trap 'rm -rf "$sandbox"' EXIT
  mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/run"
  chmod 700 "$sandbox/run"
  status=0
  env -i PATH="$PATH" LANG=C.UTF-8 \
    HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config" \
    XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run" \
    NEVREL_TEST_KEYRING="$sandbox" \
    dbus-run-session -- "$0" --inside "$@" || status=$?
  exit "$status"
fi
mode="$1"
shift

log="$NEVREL_TEST_KEYRING/keyring.log"
pidfile="$NEVREL_TEST_KEYRING/keyring.pid"

# Ask the bus first: a call to the secret service before the daemon owns
# its name would start a second, locked one through bus activation.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}

start_keyring() {
  # The line read from standard input (here a bare line break) is the
  # password that creates and unlocks the login keyring.
  printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets >>"$log" 2>&1 &
  local daemon=$!
  echo "$daemon" >"$pidfile"
  for _ in $(seq 1 100); do
    if owned && dbus-send --session --print-reply --dest=org.freedesktop.secrets \
         /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
         string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q "boolean false"; then
      return 0
    fi
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  echo "with-test-keyring: the test keyring did not start" >&2
  cat "$log" >&2 || true
  return 1
}

stop_keyring() {
  local daemon
  daemon="$(cat "$pidfile" 2>/dev/null)" || return 0
  kill "$daemon" 2>/dev/null || true
  # Gone, and its name released, before anything asks for the service again.
  for _ in $(seq 1 100); do
    if ! kill -0 "$daemon" 2>/dev/null && ! owned; then
      return 0
    fi
    sleep 0.1
  done
  echo "with-test-keyring: the test keyring did not stop" >&2
  return 1
}

# Called by a test (through NEVREL_TEST_KEYRING_TOOL) to stop the keyring and
# start it again with the same login keyring, as a session restarting
# gnome-keyring-daemon does.
if [ "$mode" = "--restart" ]; then
  stop_keyring
  start_keyring
  exit
fi

start_keyring
trap 'stop_keyring || true' EXIT
export NEVREL_TEST_KEYRING_TOOL="$(readlink -f "$0")"

status=0
"$@" --gtest_filter='-WithoutSessionBus.*:OwnJobThread.*' || status=$?
# Tests of a job thread of their own: the first keyring jobs of a process.
"$@" --gtest_filter='OwnJobThread.*' || status=$?
# No bus at all: the address leads nowhere.
DBUS_SESSION_BUS_ADDRESS="unix:path=$NEVREL_TEST_KEYRING/no-bus" \
  "$@" --gtest_filter='WithoutSessionBus.*' || status=$?
exit "$status"
