# Sourced by each scenario: a sandbox (its own ODBC configuration, settings and
# log), a private X server with the openbox window manager, the program, and
# the few things a scenario does with them. Every wait is on a condition with
# a bound; each step leaves a screenshot in $shots for a person to look at.
#
# Paths come from CTest: QDB_PROGRAM, QDB_KEYDB, QDB_KEY_DRIVER, QDB_XPROBE,
# QDB_SHOTS (the folder for this scenario's screenshots), and for those with a
# PostgreSQL source QDB_TEST_SERVERS_DIR (the test run's server, scripts/test-run-server).
set -euo pipefail

readonly title="Quibel Database Utilities"
readonly bound=20 # seconds any one wait may take
scenario=$(basename "$0" .sh)

fail() {
  echo "FAIL [$scenario] $*" >&2
  [ -n "${DISPLAY:-}" ] && shot "failed" || true
  exit 1
}

# No X server here is a reason to skip, except in CI, which installs one.
skip_or_fail() {
  if [ "${CI:-}" = true ]; then
    fail "$*"
  fi
  echo "SKIP [$scenario] $*" >&2
  exit 77
}

pids=()
cleanup() {
  local pid
  # A stopped backend would keep the server from stopping at the run's end.
  declare -F continue_source >/dev/null && continue_source
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  if [ -n "${pg_database:-}" ]; then
    pg postgres "DROP DATABASE IF EXISTS $pg_database WITH (FORCE)" >/dev/null 2>&1 || true
  fi
  if [ -z "${QDB_KEEP_SANDBOX:-}" ]; then rm -rf "$sandbox"; else echo "sandbox kept: $sandbox" >&2; fi
}

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/qdb-scenario-XXXXXX")
trap cleanup EXIT
shots=$QDB_SHOTS
rm -rf "$shots"
mkdir -p "$shots" "$sandbox/odbc" "$sandbox/config" "$sandbox/state"
step_number=0

# --- the sandbox -------------------------------------------------------------
export ODBCSYSINI=$sandbox/odbc ODBCINSTINI=odbcinst.ini ODBCINI=$sandbox/odbc/user-odbc.ini
export XDG_CONFIG_HOME=$sandbox/config XDG_STATE_HOME=$sandbox/state
sqlite_driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1)
[ -n "$sqlite_driver" ] || fail "Debian's SQLite ODBC driver is missing (libsqliteodbc)"
pg_driver=$(ls /usr/lib/*/odbc/psqlodbca.so 2>/dev/null | head -n 1)
cat >"$sandbox/odbc/odbcinst.ini" <<INI
[Microsoft Access Driver (*.mdb)]
Driver=$QDB_KEY_DRIVER
Setup=$QDB_KEY_DRIVER

[SQLite3]
Driver=$sqlite_driver

[PostgreSQL ANSI]
Driver=$pg_driver
INI
: >"$sandbox/odbc/odbc.ini"
: >"$sandbox/odbc/user-odbc.ini"
settings_file=$XDG_CONFIG_HOME/sorvane/settings.ini
error_log=$XDG_STATE_HOME/sorvane/errors.log

keydb() { "$QDB_KEYDB" "$@" >/dev/null; }

# A SQLite database registered as system NAME with its Connect String.
add_sqlite_system() {
  local name=$1 file=$sandbox/$1.db
  sqlite3 "$file" "CREATE TABLE clientes (codigo INTEGER PRIMARY KEY, nome TEXT);
                   CREATE TABLE pedidos (filial INTEGER, numero INTEGER, PRIMARY KEY (filial, numero));
                   CREATE TABLE log_acessos (quando TEXT);"
  keydb systems add "$name"
  keydb settings set "$name" Connect "Connect String" "DRIVER={SQLite3};Database=$file"
}

# --- a PostgreSQL source ---------------------------------------------------------
pg_database=""
stopped_backends=()
pg_port() { cat "$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/test-run-server" postgres state "${QDB_TEST_SERVERS_DIR:?run through ctest}")/port"; }
pg() { # DATABASE SQL: the rows, unaligned
  env -u LD_PRELOAD psql -X -q -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(pg_port)" -U postgres \
    -d "$1" -c "$2"
}
pg_connect_string() { # PORT (the server's, or a listener's in front of it)
  echo "DRIVER={PostgreSQL ANSI};Server=127.0.0.1;Port=$1;Database=$pg_database;Uid=postgres;Pwd=;"
}

# A PostgreSQL database of COUNT tables with a two-column key, registered as
# system NAME; its keys are read a table at a time, so that a run lasts.
add_pg_system() { # NAME COUNT
  [ -n "$pg_driver" ] || fail "Debian's PostgreSQL ODBC driver is missing (odbc-postgresql)"
  pg_port >/dev/null 2>&1 || fail "the test PostgreSQL server is not running"
  pg_database=scenario_${scenario//-/_}_$$
  pg postgres "CREATE DATABASE $pg_database" >/dev/null
  pg "$pg_database" "DO \$\$ BEGIN FOR i IN 1..$2 LOOP
      EXECUTE format('CREATE TABLE t%s (filial int, numero int, nome text, PRIMARY KEY (filial, numero))', i);
      END LOOP; END \$\$" >/dev/null
  keydb systems add "$1"
  keydb settings set "$1" Connect "Connect String" "$(pg_connect_string "$(pg_port)")"
  keydb settings set "$1" Connect "Table Owner" public
  keydb settings set "$1" Connect "Catalog Method" per-table
}

# The server processes serving the source database.
source_backends() {
  pg postgres "SELECT pid FROM pg_stat_activity
               WHERE datname = '$pg_database' AND backend_type = 'client backend'"
}
has_source_backend() { [ -n "$(source_backends)" ]; }
no_source_backend() { [ -z "$(source_backends)" ]; }

# SIGSTOP to every backend of the source: its calls hang, the connection open.
stop_source() {
  local pid
  for pid in $(source_backends); do
    kill -STOP "$pid"
    stopped_backends+=("$pid")
  done
  [ ${#stopped_backends[@]} -gt 0 ] || fail "no backend of the source to stop"
}
# A call of the run waits on a stopped backend, however long the run took to
# get there: the backend was stopped anywhere but idle in its wait for the
# client (shared memory says "idle" and "ClientRead" there), or what the run
# sent next sits unread in the backend's socket (its receive queue in
# /proc/net/tcp).
source_call_waits() {
  local pid inode queues node
  for pid in "${stopped_backends[@]}"; do
    [ "$(pg postgres "SELECT coalesce(wait_event, '') || ' ' || state FROM pg_stat_activity
                      WHERE pid = $pid")" != "ClientRead idle" ] && return 0
    for inode in $(ls -l "/proc/$pid/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p'); do
      while read -r _ _ _ _ queues _ _ _ _ node _; do
        [ "$node" = "$inode" ] && [ $((16#${queues#*:})) -gt 0 ] && return 0
      done </proc/net/tcp
    done
  done
  return 1
}
continue_source() {
  local pid
  for pid in "${stopped_backends[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  stopped_backends=()
}

# The key table's rows and schema as the key database file holds them.
key_table_dump() { # FILE TABLE
  sqlite3 "$1" ".dump $2"
}

# The value stored under [APP\SECTION] KEY in the settings file ("" if none).
setting() {
  [ -f "$settings_file" ] || return 0
  awk -v section="[$1\\\\$2]" -v key="$3" '
    /^\[/ { inside = (tolower($0) == tolower(section)); next }
    inside && index($0, "=") {
      k = substr($0, 1, index($0, "=") - 1); v = substr($0, index($0, "=") + 1)
      if (tolower(k) == tolower(key)) { gsub(/^"|"$/, "", v); print v; exit }
    }' "$settings_file"
}

expect_setting() { # APP SECTION KEY EXPECTED ("set": any non-empty value)
  local value
  value=$(setting "$1" "$2" "$3")
  if [ "$4" = set ]; then
    [ -n "$value" ] || fail "$1\\$2 $3 was not stored"
  else
    [ "$value" = "$4" ] || fail "$1\\$2 $3 is '$value', expected '$4'"
  fi
}

# --- the X server and the window manager --------------------------------------
screen=1024x768 # a scenario may set another size before start_x
start_x() { # [--no-window-manager]
  command -v Xvfb >/dev/null || skip_or_fail "Xvfb is not installed (Debian package xvfb)"
  command -v openbox >/dev/null || skip_or_fail "openbox is not installed"
  command -v xdotool >/dev/null || skip_or_fail "xdotool is not installed"
  # -displayfd: the server picks a free display number and writes it once it
  # accepts connections, so scenarios running side by side never collide.
  local fifo=$sandbox/displayfd number=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$fifo" >"$sandbox/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t "$bound" number <"$fifo" || true
  [ -n "$number" ] || { cat "$sandbox/xvfb.log" >&2; skip_or_fail "Xvfb did not start"; }
  export DISPLAY=:$number
  [ "${1:-}" = --no-window-manager ] && return
  # openbox runs its start-up command once it manages the screen.
  local ready=$sandbox/openbox-ready
  HOME=$sandbox openbox --sm-disable --startup "touch $ready" >"$sandbox/openbox.log" 2>&1 &
  pids+=($!)
  wait_for "openbox to manage the screen" test -e "$ready"
}

# Runs a command until it succeeds, within the bound.
wait_for() {
  local what=$1 deadline=$((SECONDS + bound))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
    sleep 0.05
  done
}

# --- the program ---------------------------------------------------------------
start_program() {
  QT_QPA_PLATFORM=xcb "$QDB_PROGRAM" >"$sandbox/program.log" 2>&1 &
  program=$!
  pids+=("$program")
  wait_for "the main window" has_windows
  main=$(visible_windows | head -n 1)
}

# The program's visible top-level windows titled as the application, oldest first.
visible_windows() {
  xdotool search --all --onlyvisible --pid "$program" --name "^$title\$" 2>/dev/null | sort -n
}
has_windows() { [ -n "$(visible_windows)" ]; }
other_window() { visible_windows | grep -vx "$main" | head -n 1; }
has_other_window() { [ -n "$(other_window)" ]; }
no_other_window() { [ -z "$(other_window)" ]; }

# Until the program has handled every key sent so far (see xprobe.cpp).
settle() {
  ASAN_OPTIONS=detect_leaks=0 "$QDB_XPROBE" ping "$main" $((bound * 1000)) >/dev/null
  ASAN_OPTIONS=detect_leaks=0 "$QDB_XPROBE" ping "$main" $((bound * 1000)) >/dev/null
}

# Keys as a person presses them, to whichever window has the focus; one
# argument per key press (xdotool's names: alt+f, Return, ...).
press() {
  local key
  for key in "$@"; do
    xdotool key "$key"
    settle || fail "the program did not take the key $key"
  done
}
type_text() {
  xdotool type --delay 5 "$1"
  settle || fail "the program did not take the text $1"
}

# A screenshot for the record: NN-what.png.
shot() {
  step_number=$((step_number + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$shots" "$step_number" "$1")
  ASAN_OPTIONS=detect_leaks=0 "$QDB_XPROBE" shot "$file" >/dev/null 2>&1 ||
    echo "(no screenshot $file)" >&2
}

# Waits for a message box (a second window titled as the application) and
# gives its window id.
wait_box() {
  wait_for "a message box" has_other_window
  settle
  other_window
}
# The progress window (it has no caption), once it shows.
progress_window() {
  xdotool search --all --onlyvisible --pid "$program" --name '^ *$' 2>/dev/null | head -n 1
}
has_progress_window() { [ -n "$(progress_window)" ]; }
no_progress_window() { [ -z "$(progress_window)" ]; }

# Answers the box with KEY and waits until it has gone.
answer_box() {
  xdotool key "$1"
  wait_for "the message box to close" no_other_window
  settle
}

# Waits for the program to end by itself; its exit status must be 0.
expect_exit_0() {
  local deadline=$((SECONDS + bound)) status
  while kill -0 "$program" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the program is still running"
    sleep 0.05
  done
  wait "$program" && status=0 || status=$?
  [ "$status" = 0 ] || { cat "$sandbox/program.log" >&2; fail "the program ended with status $status"; }
}

# The window's frame (as _NET_FRAME_EXTENTS gives it) lies within the screen.
frame_fits() { # WINDOW
  local geometry extents x y w h left right top bottom
  geometry=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
  w=$(sed -n 's/.*Width: *//p' <<<"$geometry"); h=$(sed -n 's/.*Height: *//p' <<<"$geometry")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  IFS=, read -r left right top bottom <<<"$extents"
  ((x - left >= 0 && y - top >= 0 && x + w + right <= ${screen%x*} && y + h + bottom <= ${screen#*x}))
}

key_rows() { # the rows of a key table, read from the key database file
  sqlite3 -separator ' ' "$1" "SELECT TABELA, CAMPO, ORDEM FROM $2 ORDER BY TABELA, ORDEM"
}

# A fixed-size dialog as the program declares it to the window manager: as
# small as it is large, neither minimize nor maximize among its functions, and
# so no maximize allowed. (openbox still draws its iconify button: it does not
# let these hints remove buttons.)
expect_fixed_dialog() { # WINDOW WHAT
  local hints motif functions
  hints=$(xprop -id "$1" WM_NORMAL_HINTS)
  [ "$(sed -n 's/.*minimum size: //p' <<<"$hints")" = "$(sed -n 's/.*maximum size: //p' <<<"$hints")" ] ||
    fail "$2 is resizable: $hints"
  motif=$(xprop -id "$1" _MOTIF_WM_HINTS)
  functions=$(awk -F'[=,] *' '{print $3}' <<<"$motif")
  (((functions & 0x18) == 0)) || fail "$2 asks for minimize or maximize: $motif"
  ! xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE || fail "$2 may be maximized"
}
