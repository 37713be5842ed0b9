#!/usr/bin/env bash
# Aj&uda by keys: "&Registro de erros..." shows the log's last lines with its
# path and Esc closes it; "&Sobre..." names the program, its version and where
# the key database is.
. "$(dirname "$0")/fixture.sh"

mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb systems add Fora
keydb settings set Fora Connect "Connect String" "DSN=NaoExiste"
"$QDB_KEYDB" rebuild Fora >/dev/null 2>&1 && fail "a rebuild of Fora succeeded"
[ -s "$error_log" ] || fail "the failed rebuild logged nothing"
start_x
start_program

log_window() { xdotool search --all --onlyvisible --pid "$program" --name '^Registro de erros$' 2>/dev/null | head -n 1; }
has_log_window() { [ -n "$(log_window)" ]; }
no_log_window() { [ -z "$(log_window)" ]; }

press alt+u
shot "help-menu"
press r
wait_for "the error log window" has_log_window
settle
shot "error-log"
press Escape
wait_for "the error log window to close" no_log_window

press alt+u s
wait_box >/dev/null
shot "about"
answer_box Return
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
