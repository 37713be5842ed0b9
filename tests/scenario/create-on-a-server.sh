#!/usr/bin/env bash
# The key tables on a server, by keyboard only: "Cr&iar...", Alt+V for the
# server, Alt+S to the connect string (shown as dots); a database that is not
# there is refused with its reason and the dialog stays; the right one is
# recorded, and "&Atualizar..." then writes the system's key table on the
# server; "Cr&iar..." then switches back to a file, asking first.
. "$(dirname "$0")/fixture.sh"

[ -n "$pg_driver" ] || fail "Debian's PostgreSQL ODBC driver is missing (odbc-postgresql)"
pg_port >/dev/null 2>&1 || fail "the test PostgreSQL server is not running"
pg_database=scenario_create_on_a_server_$$
pg postgres "CREATE DATABASE $pg_database" >/dev/null
# The test server lets postgres in without it: what matters is that it never shows.
password='Segredo#1x'
writer="DRIVER={PostgreSQL ANSI};Server=127.0.0.1;Port=$(pg_port);Database=$pg_database;Uid=postgres;Pwd=$password;"
add_sqlite_system Vendas
start_x
start_program

press alt+f b i
shot "create-dialog"
press alt+v
shot "server-chosen"
press alt+s
type_text "${writer/$pg_database/naoexiste}"
shot "connect-string-typed"
grep -q "$password" <(xdotool getwindowname "$main") && fail "the password in a title"
press Return
wait_box >/dev/null
shot "refused-message"
answer_box Return
shot "after-the-refusal"
# Said for the database typed (a blank field would be said, and logged, otherwise).
grep -q 'Não foi possível usar o servidor.*' "$error_log" || fail "no refusal logged"
grep -q 'naoexiste' "$error_log" || fail "the refusal is not the missing database's"
expect_setting Sorvane Connect "VadidiZU Connect String" ""

# The dialog is still there, the server still chosen: the right database this time.
press alt+s ctrl+a
type_text "$writer"
press Return
wait_box >/dev/null
shot "registered-message"
answer_box Return
shot "after-registration"
expect_setting Sorvane Connect "VadidiZU Connect String" "$writer"
expect_setting Sorvane Connect "Path VadidiZU" ""

# The menus switched as after a file's creation: "&Atualizar..." opens.
press alt+f b
shot "key-database-menu-after-registration"
press a
shot "rebuild-dialog"
press Down
press Return
wait_box >/dev/null
shot "rebuild-done-message"
answer_box Return
rows=$(pg "$pg_database" "SELECT trim(TABELA), trim(CAMPO), ORDEM FROM VENDASPK ORDER BY 1, 3")
[ "$rows" = "clientes|codigo|1
pedidos|filial|1
pedidos|numero|2" ] || fail "key table on the server: $rows"
expect_setting Vendas Connect "PK Connect String" set
if grep -q "$password" "$error_log" "$sandbox/program.log" 2>/dev/null; then
  fail "the password was logged"
fi

# "Cr&iar..." is still offered on the server (Remover would keep it): back to a
# file, asked first; Enter, Enter (OK, then the question's default Não) keeps
# the server, only Alt+S ("&Sim") replaces it.
mkdir "$sandbox/keydb"
question_gone() { ! visible_windows | grep -qx "$question"; }
press alt+f b i
shot "create-dialog-over-the-server"
press alt+p
press alt+d ctrl+a
type_text "$sandbox/keydb"
press Return
wait_box >/dev/null
shot "replace-the-server-question"
answer_box Return
expect_setting Sorvane Connect "VadidiZU Connect String" "$writer"
[ ! -e "$sandbox/keydb/VADIDIZU.MDB" ] || fail "Enter, Enter created the file"
press Return
question=$(wait_box)
xdotool key alt+s
wait_for "the question to close" question_gone
wait_box >/dev/null
shot "file-created-message"
answer_box Return
expect_setting Sorvane Connect "VadidiZU Connect String" ""
expect_setting Sorvane Connect "Path VadidiZU" "$sandbox/keydb/"
[ -f "$sandbox/keydb/VADIDIZU.MDB" ] || fail "Sim did not create the file"

press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
