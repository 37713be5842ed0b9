#!/usr/bin/env bash
# "Situação dos sistemas..." by keys only, against a key database with one
# current key table, one that differs, one missing, and a source that cannot
# be reached: each row checked, then every system rebuilt past the failure.
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Atual
add_sqlite_system Difere
add_sqlite_system Falta
add_sqlite_system Fora
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb rebuild Atual
keydb rebuild Difere
keydb rebuild Fora
sqlite3 "$sandbox/Difere.db" "CREATE TABLE notas (serie TEXT, numero INTEGER, PRIMARY KEY (serie, numero))"
keydb settings set Fora Connect "Connect String" "DSN=NaoExiste"
keydb_file=$sandbox/keydb/VADIDIZU.MDB
start_x
start_program

press alt+f b s
shot "opened"
# None chosen: Verificar checks every system, Fora last; its failure is logged.
press alt+v
wait_for "the check of Fora" grep -q "Origem" "$error_log"
settle
shot "checked"
[ -z "$(other_window)" ] || fail "a check showed a box"

# Atualizar todos goes past Fora's failure and says each system in one box.
press alt+t
box=$(wait_box)
shot "update-all-summary"
answer_box Return
[ "$(key_rows "$keydb_file" FALTAPK | wc -l)" -gt 0 ] || fail "FALTAPK was not created"
key_rows "$keydb_file" DIFEREPK | grep -q "^notas serie 1$" || fail "DIFEREPK lacks notas"
shot "after-update-all"

# The keyboard is back on the list: Verificar again (Fora's failure logged
# once more ends it), then Esc closes the window.
failures=$(grep -c "Origem" "$error_log")
fora_logged_again() { [ "$(grep -c "Origem" "$error_log")" -gt "$failures" ]; }
press alt+v
wait_for "the second check of Fora" fora_logged_again
settle
shot "checked-again"
expect_setting Sorvane Settings SituacaoSistemasLeft ""
press Escape
expect_setting Sorvane Settings SituacaoSistemasLeft set
shot "closed"

# "Fec&har" by its access key: Alt+F would be the menu bar's "&Ferramentas".
"$QDB_KEYDB" settings delete Sorvane Settings SituacaoSistemasLeft
press alt+f b s
shot "opened-again"
expect_setting Sorvane Settings SituacaoSistemasLeft ""
# A button's access key clicks it when the key is released, 100 ms later.
press alt+h
position_saved() { [ -n "$(setting Sorvane Settings SituacaoSistemasLeft)" ]; }
wait_for "Fechar to close the window" position_saved
shot "closed-by-fechar"
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
