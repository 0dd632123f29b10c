#!/usr/bin/env bash
# Runs a command as under a desktop with a screen reader: inside a private D-Bus session (started
# by dbus-run-session around this script) whose accessibility bus is up, and with Qt told to
# describe itself on it as soon as it starts.
set -euo pipefail
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec "$@"
