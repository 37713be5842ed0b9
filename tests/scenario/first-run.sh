#!/usr/bin/env bash
# A first run, by keyboard only: create the key database, rebuild a system's
# key table, then leave with "&Sair" while the rebuild dialog is still open.
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Vendas
mkdir "$sandbox/keydb"
start_x
start_program
shot "main-window-first-run"
# The whole frame on the 1024x768 screen, title bar and bottom border included.
wait_for "the frame to fit the screen" frame_fits "$main"

press alt+f b
shot "key-database-menu"
press i
shot "create-dialog"
press alt+d ctrl+a
type_text "$sandbox/keydb"
shot "directory-typed"
press Return
wait_box >/dev/null
shot "created-message"
answer_box Return
shot "after-creation"
[ -f "$sandbox/keydb/VADIDIZU.MDB" ] || fail "no key database in $sandbox/keydb"
expect_setting Sorvane Connect "Path VadidiZU" "$sandbox/keydb/"
expect_setting Sorvane Settings CriaMDBLeft set

press alt+f b
shot "key-database-menu-after-creation"
press a
shot "rebuild-dialog"
press Down
press Return
box=$(wait_box)
shot "rebuild-done-message"
progress=$(xdotool search --all --onlyvisible --pid "$program" --name '^ *$')
[ "$(wc -w <<<"$progress")" = 1 ] || fail "not one progress window without a caption: $progress"
expect_fixed_dialog "$progress" "the progress window"
expect_fixed_dialog "$box" "the message box"
answer_box Return
shot "after-rebuild"
[ "$(key_rows "$sandbox/keydb/VADIDIZU.MDB" VENDASPK)" = "clientes codigo 1
pedidos filial 1
pedidos numero 2" ] || fail "key table: $(key_rows "$sandbox/keydb/VADIDIZU.MDB" VENDASPK)"
expect_setting Vendas Connect "PK Connect String" set
[ ! -s "$error_log" ] || fail "errors logged: $(cat "$error_log")"

press alt+f
shot "leaving-with-the-rebuild-dialog-open"
xdotool key s
expect_exit_0
for key in MAINLeft MAINTop MAINWidth MAINHeight AtualizaMDBLeft AtualizaMDBTop CriaMDBLeft CriaMDBTop; do
  expect_setting Sorvane Settings "$key" set
done
echo "PASS [$scenario] screenshots in $shots"
