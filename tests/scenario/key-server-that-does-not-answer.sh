#!/usr/bin/env bash
# A key server that takes the connection and never answers, by keyboard only:
# "Cr&iar..." checking it and "&Remover " describing it leave the window
# answering (the window manager's ping, keys, repaints) with the dialog greyed
# out; a second Enter starts no second check; "&Sair" meanwhile waits for the
# call, asks nothing and leaves once the server has gone.
. "$(dirname "$0")/fixture.sh"

[ -n "$pg_driver" ] || fail "Debian's PostgreSQL ODBC driver is missing (odbc-postgresql)"
# A listener that holds every connection it takes, counting them, until told
# to let them go (the file "release" appears).
python3 -c '
import os, select, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
held, taken = [], 0
while True:
    if select.select([s], [], [], 0.05)[0]:
        held.append(s.accept()[0])
        taken += 1
        with open(sys.argv[2], "w") as count:
            count.write(str(taken))
    if os.path.exists(sys.argv[1]):
        for link in held:
            link.close()
        held = []
        os.remove(sys.argv[1])
' "$sandbox/release" "$sandbox/taken" >"$sandbox/listener-port" &
pids+=($!)
wait_for "the silent listener" test -s "$sandbox/listener-port"
taken() { cat "$sandbox/taken" 2>/dev/null || echo 0; }
taken_is() { [ "$(taken)" = "$1" ]; }
released() { [ ! -e "$sandbox/release" ]; }
pg_database=nunca_responde
silent=$(pg_connect_string "$(cat "$sandbox/listener-port")")
keydb settings set Sorvane Connect "VadidiZU Connect String" "$silent"
start_x
start_program

# Criar: the server's check waits on the listener; the window does not.
press alt+f b i
press alt+v
press alt+s
type_text "$silent"
press Return
question=$(wait_box) # the configured server is replaced only on Sim
xdotool key alt+s
wait_for "the question to close" no_other_window
wait_for "the check's connection" taken_is 1
settle || fail "the window does not answer while the server is checked"
shot "dialog-greyed-while-the-server-is-checked"
press Return # a second OK
press alt+f
shot "menu-while-the-server-is-checked" # Banco de Primary Keys greyed out
press Escape
taken_is 1 || fail "a second check was started"
no_other_window || fail "a box while the server holds"
touch "$sandbox/release"
wait_for "the listener to let go" released
wait_box >/dev/null
shot "refused-once-the-server-has-gone"
answer_box Return
taken_is 1 || fail "a second check was started: $(taken) connections"
expect_setting Sorvane Connect "VadidiZU Connect String" "$silent"

# Remover: the description waits; "&Sair" waits for it, then leaves asking nothing.
press Escape # the dialog
press alt+f b r
wait_for "Remover's connection" taken_is 2
settle || fail "the window does not answer while Remover describes the server"
shot "window-while-remover-describes-the-server"
press alt+f
xdotool key s
settle
kill -0 "$program" || fail "Sair did not wait for the call"
no_other_window || fail "a box while the server holds"
shot "after-sair-while-the-server-holds"
touch "$sandbox/release"
expect_exit_0
taken_is 2 || fail "$(taken) connections"
echo "PASS [$scenario] screenshots in $shots"
