#!/usr/bin/env bash
# build-planted.sh BUILD_DIR TARGET|FILE|LIBRARY|HEADER|refused-or-built...
# Builds the planted files' targets: a refused one must fail on its header not
# being found, or on the stand-in that stops Qt Widgets in logic (any other
# failure is no proof), a built one must build.
set -uo pipefail
build=$1
shift
keep_going=(-k)
[ -f "$build/build.ninja" ] && keep_going=(-k 0)
refused=() built=()
for planted in "$@"; do
  IFS='|' read -r target _ _ _ expected <<<"$planted"
  if [ "$expected" = refused ]; then refused+=("$target"); else built+=("$target"); fi
done
status=0
if ! output=$(cmake --build "$build" --target "${built[@]}" 2>&1); then
  echo "FAIL: what a layer may include does not compile:" >&2
  echo "$output" >&2
  status=1
fi
output=$(cmake --build "$build" --target "${refused[@]}" -- "${keep_going[@]}" 2>&1)
for planted in "$@"; do
  IFS='|' read -r _ file library header expected <<<"$planted"
  [ "$expected" = refused ] || continue
  if grep -q "$file:[0-9]*:[0-9]*: fatal error: $header: No such file or directory" <<<"$output" ||
    grep -A1 "In file included from .*/$file:1:" <<<"$output" | grep -q "/$header:1:2: error: #error \"Qt .* in logic"; then
    echo "ok: $header refused in $library"
  else
    echo "FAIL: $header in $library was not refused for want of the header" >&2
    status=1
  fi
done
[ $status = 0 ] || echo "$output" >&2
exit $status
