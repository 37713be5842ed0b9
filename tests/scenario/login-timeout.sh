#!/usr/bin/env bash
# A source whose server accepts the connection and never says a word: with a
# "Login Timeout" of 2 s the rebuild gives up and says why, the error logged,
# nothing stored.
. "$(dirname "$0")/fixture.sh"

[ -n "$pg_driver" ] || fail "Debian's PostgreSQL ODBC driver is missing (odbc-postgresql)"
# A listener that takes every connection and never answers.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$sandbox/listener-port" &
pids+=($!)
wait_for "the silent listener" test -s "$sandbox/listener-port"
pg_database=nunca_responde
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb systems add Vendas
keydb settings set Vendas Connect "Connect String" "$(pg_connect_string "$(cat "$sandbox/listener-port")")"
keydb settings set Vendas Connect "Login Timeout" 2
start_x
start_program
press alt+f b a Down
shot "rebuild-dialog-vendas-chosen"
started=$SECONDS
xdotool key Return
box=$(wait_box)
echo "the message came $((SECONDS - started)) s after Atualizar"
shot "login-timeout-message"
answer_box Return
shot "after-the-message"
grep -qF 'O Banco de Dados origem não respondeu em 2 s ("Login Timeout" de Vendas).' "$error_log" ||
  fail "the log has: $(cat "$error_log" 2>/dev/null)"
expect_setting Vendas Connect "PK Connect String" ""
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
