#!/usr/bin/env bash
# "&Remover " asked twice: Enter keeps everything (No is the default), Alt+S
# ("&Sim") removes the key database and switches the menus to "Cr&iar...".
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Vendas
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb rebuild Vendas
file=$sandbox/keydb/VADIDIZU.MDB
pk_connect=$(setting Vendas Connect "PK Connect String")
[ -n "$pk_connect" ] || fail "the set-up left no PK Connect String"
start_x
start_program
shot "main-window-with-key-database"

press alt+f b
shot "key-database-menu"
press r
wait_box >/dev/null
shot "remove-question"
answer_box Return
shot "answered-no"
[ -f "$file" ] || fail "Enter (No) removed the key database"
expect_setting Vendas Connect "PK Connect String" "$pk_connect"
# "Cr&iar..." is still disabled: its access key opens nothing.
press alt+f b i Escape Escape Escape

press alt+f b r
wait_box >/dev/null
shot "remove-question-again"
answer_box alt+s
shot "answered-yes"
[ ! -e "$file" ] || fail "Alt+S (Sim) left the key database"
expect_setting Vendas Connect "PK Connect String" ""
expect_setting Sorvane Connect "Path VadidiZU" "$sandbox/keydb/"

press alt+f b
shot "menus-switched"
press i
shot "create-dialog-now-offered"
press alt+f
xdotool key s
expect_exit_0
# Only the second "Cr&iar..." opened the dialog, which saved its position on the way out.
expect_setting Sorvane Settings CriaMDBLeft set
echo "PASS [$scenario] screenshots in $shots"
