#!/usr/bin/env bash
# Installs what is missing, builds, and starts the product on this machine (as root: the
# service is machine-wide and runs OpenVPN).
#
#   bash scripts/run.sh            the service and the client; where no web API is reachable
#                                  (QV_API_HOST; its built-in value is a reserved .invalid
#                                  name), the demo instead: the same local stand-ins and
#                                  OpenVPN servers the tests use, and the client signing in,
#                                  connecting and disconnecting on $DISPLAY (or on a private
#                                  Xvfb), with screenshots in QV_DEMO_DIR (default build/demo)
#   bash scripts/run.sh service    only QuenvarService, in the foreground until Ctrl-C
#
# As root it also installs the client's tunnel driver installer (tapinstall) at its fixed place,
# and, before it starts the service, the service where the build installs it, root's, to run it
# from there: run as root, the service starts only from an installation nobody else can change
# (the demo installs its own copy). That place is the build's QV_SERVICE_PREFIX (/opt/quenvar
# unless configured otherwise; the client's "Quenvar error" box names the program there); a
# QV_SERVICE_PREFIX in the environment configures the build with it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" ${QV_SERVICE_PREFIX:+"-DQV_SERVICE_PREFIX=$QV_SERVICE_PREFIX"}
build=${QV_BUILD_DIR:-$top/build}
if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: run it as root (sudo bash scripts/run.sh): the service runs OpenVPN" >&2
  exit 1
fi
# The client's tunnel driver installer, root-owned at the fixed place it is run from.
cmake --install "$build" --component tun_helper >/dev/null
# The service, with OpenVPN's template and the CA files placed in $build/config.
prefix=$(sed -n 's/^QV_SERVICE_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
prefix=${prefix:-/opt/quenvar}
install_service() { cmake --install "$build" --component service --prefix "$prefix" >/dev/null; }
if [ "${1:-}" = "service" ]; then
  shift
  install_service
  exec "$prefix/bin/QuenvarService" "$@"
fi

# A web API answers when its host gives any HTTP answer over TLS within a few seconds (only
# whether it answers: its certificate is the client's to check, against <prefix>/root.pem).
host=${QV_API_HOST:-api.quenvar.invalid}
if [ -n "${QV_STAGING+set}" ]; then host=${QV_API_STAGING_HOST:-api-staging.quenvar.invalid}; fi
answers() {
  python3 - "$1" <<'PY'
import ssl, sys, urllib.error, urllib.request
try:
    urllib.request.urlopen("https://" + sys.argv[1] + "/", timeout=5, context=ssl._create_unverified_context())
except urllib.error.HTTPError:
    pass
except Exception:
    sys.exit(1)
PY
}
if [ "$host" = "${host%.invalid}" ] && [ "$host" = "${host%.invalid:*}" ] && answers "$host"; then
  echo "run.sh: web API https://$host answers: starting QuenvarService and QuenvarVPN"
  install_service
  "$prefix/bin/QuenvarService" &
  service=$!
  trap 'kill -TERM "$service" 2>/dev/null; wait "$service"' EXIT
  for _ in $(seq 100); do
    ss -ltn | grep -q '127.0.0.1:50505 ' && break
    sleep 0.1
  done
  "$build/bin/QuenvarVPN"
  exit 0
fi

pictures=${QV_DEMO_DIR:-$build/demo}
echo "run.sh: no web API answers at https://$host, so this is the demo: local stand-ins of the web API"
echo "run.sh: and of the accounts site, and two OpenVPN servers, all on this machine in network namespaces"
echo "run.sh: of the demo's own; nothing leaves it. Screenshots go to $pictures"
if [ -z "${DISPLAY:-}" ]; then echo "run.sh: no DISPLAY: the demo runs on a private Xvfb"; fi
exec "$build/tests/bin/qvJNYDemo" --pictures "$pictures"
