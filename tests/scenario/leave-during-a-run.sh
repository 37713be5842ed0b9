#!/usr/bin/env bash
# "&Sair" while a rebuild's source is stopped (its backend SIGSTOPped): the
# program asks first, Enter answers Não and the run goes on; Sim ends the
# program at once, the key table as it was and every position stored.
. "$(dirname "$0")/fixture.sh"

add_pg_system Vendas 2000
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keyfile=$sandbox/keydb/VADIDIZU.MDB
"$QDB_KEYDB" rebuild Vendas >"$sandbox/first-rebuild.log" 2>&1 || fail "the first rebuild failed"
dump_before=$(key_table_dump "$keyfile" VENDASPK)
pk_before=$(setting Vendas Connect "PK Connect String")
start_x
start_program
press alt+f b a Down
xdotool key Return
wait_for "the progress window" has_progress_window
wait_for "the source's backend" has_source_backend
stop_source
wait_for "the run's next catalogue call to wait on the stopped source" source_call_waits
progress=$(progress_window)
shot "progress-window-while-the-source-is-stopped"

# To the main window, as a person does with the keyboard: the window manager's Alt+Tab.
main_is_active() { [ "$(xdotool getactivewindow)" = "$main" ]; }
until main_is_active; do
  xdotool key alt+Tab
  sleep 0.2
  [ $SECONDS -lt 120 ] || fail "Alt+Tab never reached the main window"
done
press alt+f
shot "menu-during-the-run"
xdotool key s
box=$(wait_box)
shot "leave-question" # "Uma atualização está em andamento. Deseja cancelá-la e sair?"
answer_box Return # Não, the default
shot "after-answering-no"
kill -0 "$program" || fail "Não ended the program"
has_progress_window || fail "Não ended the run"

press alt+f
xdotool key s
box=$(wait_box)
shot "leave-question-again"
started=$(date +%s%N)
xdotool key alt+s # "&Sim"
expect_exit_0
echo "the program ended $((($(date +%s%N) - started) / 1000000)) ms after Sim, the source still stopped"
[ "$(key_table_dump "$keyfile" VENDASPK)" = "$dump_before" ] || fail "the key table changed"
expect_setting Vendas Connect "PK Connect String" "$pk_before"
for key in MAINLeft MAINTop MAINWidth MAINHeight AtualizaMDBLeft AtualizaMDBTop; do
  expect_setting Sorvane Settings "$key" set
done
echo "PASS [$scenario] screenshots in $shots"
