#!/usr/bin/env bash
# scripts/setup.sh against stand-ins of dpkg-query, apt-get and sudo that record their calls:
# it asks dpkg about every package in one call, does nothing more when all are installed, and
# installs exactly the packages that are not installed (unknown to dpkg, or only their
# configuration files left).
#
#   qvSetupScriptTest.sh <path of scripts/setup.sh>
set -euo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/fake"
cp "$setup" "$work/scripts/setup.sh"
calls="$work/calls"

# dpkg-query -W -f=<format> <names...>: fills ${Package} and ${db:Status-Status} of the
# format from $work/states ("name status" lines), and like the real one fails for a name it
# does not know.
cat > "$work/fake/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
echo "dpkg-query $*" >> "$CALLS"
format=${2#-f=}
shift 2
code=0
for name in "$@"; do
  status=$(sed -n "s/^$name //p" "$STATES")
  if [ -z "$status" ]; then echo "dpkg-query: no packages found matching $name" >&2; code=1; continue; fi
  entry=${format//'${Package}'/$name}
  printf '%b' "${entry//'${db:Status-Status}'/$status}"
done
exit $code
FAKE
printf '#!/usr/bin/env bash\necho "apt-get $*" >> "$CALLS"\n' > "$work/fake/apt-get"
printf '#!/usr/bin/env bash\n"$@"\n' > "$work/fake/sudo"
chmod +x "$work/fake/"*

failures=0
check() {  # check <what> <expected> <actual>
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}
run() {  # run <packages.txt lines> <states lines>
  printf '%s\n' "$1" > "$work/scripts/packages.txt"
  printf '%s\n' "$2" > "$work/states"
  : > "$calls"
  code=0
  CALLS=$calls STATES=$work/states PATH="$work/fake:$PATH" bash "$work/scripts/setup.sh" > "$work/out" 2>&1 || code=$?
}

# Everything there: one question, nothing installed, nothing said.
run $'# a comment\nalpha\n\nbeta\ngamma' $'alpha installed\nbeta installed\ngamma installed'
check "all installed: exit code" 0 "$code"
check "all installed: one dpkg-query for every package" "dpkg-query -W -f=\${Package} \${db:Status-Status}\n alpha beta gamma" \
  "$(cat "$calls")"
check "all installed: silent" "" "$(cat "$work/out")"

# One unknown to dpkg, one with only its configuration left: both are installed, alone.
run $'alpha\nbeta\ngamma' $'alpha installed\nbeta config-files'
check "missing: exit code" 0 "$code"
check "missing: one question, then apt installs exactly what is missing" \
  "$(printf '%s\n' 'dpkg-query -W -f=${Package} ${db:Status-Status}\n alpha beta gamma' 'apt-get update -qq' \
     'apt-get install -y -qq --no-install-recommends beta gamma')" "$(cat "$calls")"
check "missing: says what it installs" "setup: installing beta gamma" "$(cat "$work/out")"

if [ $failures -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "setup.sh: all checks passed"
