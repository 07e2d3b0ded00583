#!/usr/bin/env bash
# Installs what is missing, builds, and runs the service program QuenvarService in the
# foreground until Ctrl-C (or SIGTERM). Its log goes to /var/lib/QuenvarService.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
exec "${QV_BUILD_DIR:-$top/build}/bin/QuenvarService" "$@"
