#!/usr/bin/env bash
# "Cr&iar..." in a folder that does not exist and in one that is a file: each
# time a box says the key database could not be created there and why, and
# the dialog stays open with the path as typed, so that the next folder works.
. "$(dirname "$0")/fixture.sh"

mkdir "$sandbox/keydb"
echo "não é pasta" >"$sandbox/a-file"
start_x
start_program

press alt+f b i
step=0
for target in "$sandbox/nao-existe" "$sandbox/a-file"; do
  step=$((step + 1))
  press alt+d ctrl+a
  type_text "$target"
  press Return
  wait_box >/dev/null
  shot "cannot-create-$step"
  answer_box Return
  [ ! -e "$target/VADIDIZU.MDB" ] || fail "a key database in $target"
  expect_setting Sorvane Connect "Path VadidiZU" ""
  grep -q "criar $target/VADIDIZU.MDB" "$error_log" || fail "no reason logged for $target"
done
shot "dialog-still-open"

# The box closed, the focus is back in the path box: typing goes on there.
press ctrl+a
type_text "$sandbox/keydb"
press Return
wait_box >/dev/null
shot "created-message"
answer_box Return
[ -f "$sandbox/keydb/VADIDIZU.MDB" ] || fail "no key database in $sandbox/keydb"
expect_setting Sorvane Connect "Path VadidiZU" "$sandbox/keydb/"
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
