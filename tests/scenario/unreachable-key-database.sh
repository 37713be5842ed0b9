#!/usr/bin/env bash
# The key database folder is briefly out of reach (a share not mounted) when
# the program starts: the menus are those without a key database, no PK
# Connect String is cleared, and the reason is in the error log. Back in
# reach, the next start finds the key database as it was.
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Vendas
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb rebuild Vendas
pk_connect=$(setting Vendas Connect "PK Connect String")
[ -n "$pk_connect" ] || fail "the set-up left no PK Connect String"
mv "$sandbox/keydb" "$sandbox/keydb-away"
start_x
start_program
shot "main-window-folder-out-of-reach"
expect_setting Vendas Connect "PK Connect String" "$pk_connect"
grep -q "não é possível alcançar o Banco VADIDIZU.MDB em $sandbox/keydb/" "$error_log" ||
  fail "the error log does not say why: $(cat "$error_log" 2>/dev/null)"

press alt+f b
shot "key-database-menu-as-without-one"
press Escape Escape
press alt+f
xdotool key s
expect_exit_0
expect_setting Vendas Connect "PK Connect String" "$pk_connect"

mv "$sandbox/keydb-away" "$sandbox/keydb"
start_program
press alt+f b
shot "key-database-menu-back-in-reach"
press r
wait_box >/dev/null
shot "remove-question-offered-again"
answer_box Return
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
