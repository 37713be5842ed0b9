#!/usr/bin/env bash
# Runs that end by themselves, one in success and one in failure: each time
# the keyboard is back on the list of systems, so Enter starts the next run,
# Down picks another system and Esc closes the dialog, with no click between.
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Vendas
keydb systems add Fora
keydb settings set Fora Connect "Connect String" "DSN=NaoExiste"
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
start_x
start_program

press alt+f b a Down
press Return
wait_box >/dev/null
shot "rebuild-done"
answer_box Return
shot "after-the-run"
expect_setting Vendas Connect "PK Connect String" set

# Enter again: the list has the keyboard, and the default button runs again.
keydb settings set Vendas Connect "PK Connect String" ""
press Return
wait_box >/dev/null
answer_box Return
expect_setting Vendas Connect "PK Connect String" set

# Down picks the system that cannot connect; its failure ends the run too.
press Down Return
wait_box >/dev/null
shot "rebuild-failed"
answer_box Return
shot "after-the-failed-run"
grep -q "NaoExiste\|Origem" "$error_log" || fail "the failed run logged nothing"

# Esc is the dialog's "Cancelar": it closes and stores its place.
expect_setting Sorvane Settings AtualizaMDBLeft ""
press Escape
expect_setting Sorvane Settings AtualizaMDBLeft set
shot "dialog-closed"
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
