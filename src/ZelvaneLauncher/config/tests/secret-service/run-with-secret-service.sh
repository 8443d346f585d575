#!/usr/bin/env bash
# Runs a test program in a D-Bus session of its own whose Secret Service is in the given
# state: "unlocked" (gnome-keyring, its login collection unlocked with a test password),
# "locked" (the same collection locked again) or "absent" (a bus that offers no service).
# HOME and the XDG folders lie in a temporary folder, so no keyring of the user is touched.
# Usage: run-with-secret-service.sh STATE PROGRAM [ARGUMENT ...]
# The build passes the paths of dbus-run-session, gnome-keyring-daemon and gdbus
# in DBUS_RUN_SESSION_PROGRAM, GNOME_KEYRING_DAEMON_PROGRAM and GDBUS_PROGRAM.
set -euo pipefail
state=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

if [ "${ZELVANE_SECRET_SERVICE_STATE:-}" != "$state" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
  export ZELVANE_SECRET_SERVICE_STATE=$state
  unset DISPLAY WAYLAND_DISPLAY ZELVANE_TOKEN_KEY_STORE
  bus_config=()
  if [ "$state" = absent ]; then
    bus_config=(--config-file="$here/session-without-services.conf")
  fi
  "$DBUS_RUN_SESSION_PROGRAM" "${bus_config[@]}" -- bash "$0" "$state" "$@"
  exit
fi

if [ "$state" != absent ]; then
  printf 'zelvane-test-password' | "$GNOME_KEYRING_DAEMON_PROGRAM" --unlock --components=secrets --daemonize >/dev/null
fi
if [ "$state" = locked ]; then
  "$GDBUS_PROGRAM" call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
fi
"$@"
