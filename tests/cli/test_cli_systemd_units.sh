#!/usr/bin/env bash
# The shipped systemd user units, verified by systemd-analyze as the user's
# manager would load them: every setting known and well-formed, each timer's
# calendar parsed, the command each service runs found where systemd looks for
# a bare command name, and the manual page its Documentation= names found.
# The built program stands in /usr/local/bin in a mount namespace of the test's
# own (so root only), the manual page in a MANPATH of its own.
#   test_cli_systemd_units.sh QUIBEL_KEYDB MANUAL_PAGE UNIT...
set -uo pipefail
keydb=$(realpath "$1") page=$2
shift 2
skip() {
  echo "skipped: $*"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v systemd-analyze >/dev/null || skip "no systemd-analyze"
[ "$(id -u)" = 0 ] || skip "needs root for a mount namespace"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/man/man1" "$work/runtime"
chmod 700 "$work/runtime"
ln -s "$keydb" "$work/bin/quibel-keydb"
cp "$page" "$work/man/man1/"

# One run over the given units; its output is every complaint systemd-analyze has.
verify() {
  unshare -m --propagation private sh -c 'mount --bind "$1" /usr/local/bin && shift &&
    XDG_RUNTIME_DIR="$0" MANPATH="$MANUALS" systemd-analyze --user verify "$@"' \
    "$work/runtime" "$work/bin" "$@" 2>&1
}
export MANUALS=$work/man

failures=0
out=$(verify "$@")
status=$?
if [ $status -eq 0 ] && [ -z "$out" ]; then
  echo "ok   systemd-analyze --user verify: $(basename -a "$@" | tr '\n' ' ')"
else
  echo "FAIL systemd-analyze --user verify (status $status):"
  echo "$out"
  failures=$((failures + 1))
fi

# The check is not blind: a unit with a misspelt setting is refused.
for unit in "$@"; do
  case $unit in *.timer) ;; *) continue ;; esac
  sed 's/^OnCalendar=/OnCalendr=/' "$unit" >"$work/$(basename "$unit")"
  if out=$(verify "$work/$(basename "$unit")") || ! grep -q "OnCalendr" <<<"$out"; then
    echo "FAIL a misspelt $(basename "$unit") passed: $out"
    failures=$((failures + 1))
  else
    echo "ok   a misspelt $(basename "$unit") is refused"
  fi
  rm "$work/$(basename "$unit")"
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
