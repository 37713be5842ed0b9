#!/usr/bin/env bash
# The key tables on a PostgreSQL server ("VadidiZU Connect String"), by
# keyboard only: "&Atualizar..." writes the key table there; "&Remover "
# asked twice, Enter keeps everything, Alt+S drops the system's key table
# (no other table) and clears its PK Connect String, and the server stays
# the key database.
. "$(dirname "$0")/fixture.sh"

add_pg_system Vendas 20
keys=${pg_database}_chaves
pg postgres "CREATE DATABASE $keys" >/dev/null
pg "$keys" "CREATE TABLE outrapk (x integer)" >/dev/null
writer="DRIVER={PostgreSQL ANSI};Server=127.0.0.1;Port=$(pg_port);Database=$keys;Uid=postgres;Pwd=;"
printf '%s\n' "$writer" | "$QDB_KEYDB" create --server >"$sandbox/create.log" 2>&1 ||
  { cat "$sandbox/create.log" >&2; fail "create --server failed"; }
key_rows() { pg "$keys" "SELECT count(*) FROM vendaspk"; }
key_tables() { pg "$keys" "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables
                           WHERE schemaname = 'public'"; }

start_x
start_program
shot "main-window-with-the-server"
press alt+f b a Down
shot "rebuild-dialog-vendas-chosen"
xdotool key Return
wait_box >/dev/null
shot "rebuild-done"
answer_box Return
[ "$(key_rows)" = 40 ] || fail "the rebuild left $(key_rows) rows in VENDASPK on the server"
pk_connect=$(setting Vendas Connect "PK Connect String")
[ "$pk_connect" = "${writer%Pwd=;}" ] || fail "the PK Connect String is '$pk_connect'"
[ ! -e "$sandbox/keydb" ] || fail "a key database folder was made"

press alt+f b r
wait_box >/dev/null
shot "remove-question-naming-the-server"
answer_box Return
[ "$(key_rows)" = 40 ] || fail "Enter (No) dropped the key table"
expect_setting Vendas Connect "PK Connect String" "$pk_connect"

press alt+f b r
wait_box >/dev/null
answer_box alt+s
shot "answered-yes"
[ "$(key_tables)" = outrapk ] || fail "after Sim the server holds: $(key_tables)"
expect_setting Vendas Connect "PK Connect String" ""
expect_setting Sorvane Connect "VadidiZU Connect String" "$writer"

press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
