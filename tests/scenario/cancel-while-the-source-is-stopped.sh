#!/usr/bin/env bash
# A rebuild whose source stops answering mid-run (its PostgreSQL backend
# SIGSTOPped): the window still answers the window manager's pings, and Esc
# cancels the run at once, the key table and the "PK Connect String" exactly
# as they were.
. "$(dirname "$0")/fixture.sh"

add_pg_system Vendas 2000
mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
"$QDB_KEYDB" rebuild Vendas >"$sandbox/first-rebuild.log" 2>&1 || fail "the first rebuild failed"
keyfile=$sandbox/keydb/VADIDIZU.MDB
cp "$keyfile" "$sandbox/before.mdb"
dump_before=$(key_table_dump "$keyfile" VENDASPK)
[ "$(grep -c INSERT <<<"$dump_before")" = 4000 ] || fail "the first rebuild left: $dump_before"
pk_before=$(setting Vendas Connect "PK Connect String")
[ -n "$pk_before" ] || fail "the first rebuild stored no PK Connect String"

start_x
start_program
press alt+f b a Down
shot "rebuild-dialog-vendas-chosen"
xdotool key Return
wait_for "the progress window" has_progress_window
wait_for "the source's backend" has_source_backend
stop_source
progress=$(progress_window)
wait_for "the run's next catalogue call to wait on the stopped source" source_call_waits
shot "progress-window-while-the-source-is-stopped"

# The window manager's ping: answered by both windows while the call hangs.
for window in "$main" "$progress" "$main" "$progress" "$main"; do
  took=$(ASAN_OPTIONS=detect_leaks=0 "$QDB_XPROBE" ping "$window" $((bound * 1000))) ||
    fail "window $window did not answer _NET_WM_PING while the source is stopped"
  echo "_NET_WM_PING answered in $took ms with the source stopped"
done

press Escape
box=$(wait_box)
shot "cancelled-message" # "Atualização cancelada: a tabela VENDASPK ficou como estava."
answer_box Return
shot "after-the-cancel"
no_progress_window || fail "the progress window is still up"
[ "$(key_table_dump "$keyfile" VENDASPK)" = "$dump_before" ] || fail "the key table changed"
cmp -s "$keyfile" "$sandbox/before.mdb" || fail "the key database file changed"
expect_setting Vendas Connect "PK Connect String" "$pk_before"

# Once the backend goes on, the cancelled call returns and its connection closes.
continue_source
wait_for "the source's connection to close" no_source_backend
press alt+f
xdotool key s
expect_exit_0
[ "$(key_table_dump "$keyfile" VENDASPK)" = "$dump_before" ] || fail "the key table changed at the end"
[ ! -s "$error_log" ] || fail "errors logged: $(cat "$error_log")"
echo "PASS [$scenario] screenshots in $shots"
