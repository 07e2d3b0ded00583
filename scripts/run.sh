#!/usr/bin/env bash
# Installs what is missing, builds, and runs the service program QuenvarService in the
# foreground until Ctrl-C (or SIGTERM). Its log goes to /var/lib/QuenvarService. As root it
# also installs the client's tunnel driver installer (tapinstall) at its fixed place.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build=${QV_BUILD_DIR:-$top/build}
# The client's tunnel driver installer, root-owned at the fixed place it is run from (root only).
if [ "$(id -u)" -eq 0 ]; then cmake --install "$build" --component tun_helper >/dev/null; fi
exec "$build/bin/QuenvarService" "$@"
