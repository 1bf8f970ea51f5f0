#!/usr/bin/env bash
# Runs a command in namespaces of its own:
# - a network namespace that holds nothing but a loopback interface, so the
#   application under test (its console discovery broadcasts, for one) can
#   reach no address but 127.0.0.1 and ::1;
# - a mount namespace in which the system's certificate folder
#   (/etc/ssl/certs) is an empty private folder: the test puts the
#   certificate authority of its loopback relay there, so the application
#   trusts that relay the way it trusts any other, and nothing outside sees
#   it (NEVREL_E2E_TRUST_DIR names the folder); and the X servers' socket
#   folder and compiled keymaps are private folders too: an X server in a
#   network of its own always takes display :0, and two such servers
#   starting side by side would otherwise write one keymap file
#   (/var/lib/xkb/server-0.xkm) and one socket at once, and one of them
#   ends without a keyboard ("Failed to activate virtual core keyboard").
# A user namespace maps the caller to root inside, which is all it takes; no
# privileges are needed outside.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  trust="$(mktemp -d "${TMPDIR:-/tmp}/nevrel-e2e-trust.XXXXXX")"
  x11="$(mktemp -d "${TMPDIR:-/tmp}/nevrel-e2e-x11.XXXXXX")"
  trap 'rm -rf "$trust" "$x11"' EXIT
  mount --bind "$trust" /etc/ssl/certs
  mkdir -m 1777 "$x11/sockets" "$x11/keymaps"
  mkdir -p -m 1777 /tmp/.X11-unix
  mount --bind "$x11/sockets" /tmp/.X11-unix
  if [ -d /var/lib/xkb ]; then
    mount --bind "$x11/keymaps" /var/lib/xkb
  fi
  export NEVREL_E2E_TRUST_DIR=/etc/ssl/certs
  status=0
  "$@" || status=$?
  exit "$status"
fi
for tool in unshare ip mount; do
  if ! command -v "$tool" >/dev/null; then
    echo "in-private-network: $tool is missing (util-linux, iproute2, mount)" >&2
    exit 1
  fi
done
if ! unshare --user --map-root-user --net --mount -- true 2>/dev/null; then
  echo "in-private-network: this system allows no private namespaces (user namespaces are switched off)" >&2
  exit 1
fi
exec unshare --user --map-root-user --net --mount -- "$0" --inside "$@"
