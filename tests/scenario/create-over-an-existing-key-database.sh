#!/usr/bin/env bash
# A key database the settings no longer name, and "Cr&iar..." pointed at its
# folder: Enter, Enter (OK, then the question's default Não) keeps it and its
# key table; only Alt+S ("&Sim") replaces it with an empty one.
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Vendas
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb rebuild Vendas
file=$sandbox/keydb/VADIDIZU.MDB
cp "$file" "$sandbox/before.mdb"
rows_before=$(key_rows "$file" VENDASPK)
[ -n "$rows_before" ] || fail "the set-up left no key table"
keydb settings set Sorvane Connect "Path VadidiZU" ""
question_gone() { ! visible_windows | grep -qx "$question"; }
start_x
start_program

press alt+f b i
shot "create-dialog"
press alt+d ctrl+a
type_text "$sandbox/keydb"
press Return
wait_box >/dev/null
shot "already-exists-question"
answer_box Return
shot "answered-enter"
cmp -s "$file" "$sandbox/before.mdb" || fail "Enter, Enter changed the key database"
[ "$(key_rows "$file" VENDASPK)" = "$rows_before" ] || fail "Enter, Enter lost the key table"
expect_setting Sorvane Connect "Path VadidiZU" ""

# The dialog is still there, its path as typed: OK again, and this time Sim.
press Return
question=$(wait_box)
shot "already-exists-question-again"
# The next box may be up before this one is seen gone: wait for this one only.
xdotool key alt+s
wait_for "the question to close" question_gone
wait_box >/dev/null
shot "created-message"
answer_box Return
[ -z "$(sqlite3 "$file" "SELECT name FROM sqlite_master WHERE name = 'VENDASPK'")" ] ||
  fail "Sim left the old key table"
expect_setting Sorvane Connect "Path VadidiZU" "$sandbox/keydb/"
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
