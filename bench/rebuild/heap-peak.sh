#!/usr/bin/env bash
# The heap's peak of `quibel-keydb rebuild` and `check` with each catalogue
# method, by heaptrack, against throw-away PostgreSQL and MariaDB sources of N
# tables (the catalogue bench's mix of keys). Unlike the peak resident memory,
# which varies by a few hundred KiB from run to run, it comes out the same
# each time. The per-table runs take a minute or two at 8,000 tables.
#   bench/rebuild/heap-peak.sh [BUILD_DIR] [N]     (defaults: build/bench, 8000)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath "${1:-build/bench}")
n=${2:-8000}
command -v heaptrack >/dev/null || { echo "heaptrack is not installed (apt-get install heaptrack)" >&2; exit 1; }
keydb=$build/cli/quibel-keydb
odbc=/usr/lib/$(gcc -print-multiarch)/odbc
[ -x "$keydb" ] || { echo "no $keydb: build first" >&2; exit 1; }

dir=$(mktemp -d /tmp/qdb-heap-peak-XXXXXX)
stop() {
  "$root/scripts/test-postgres" stop "$dir/pg" || true
  "$root/scripts/test-mariadb" stop "$dir/maria" || true
  rm -rf "$dir"
}
trap stop EXIT
cat >"$dir/odbcinst.ini" <<INI
[Microsoft Access Driver (*.mdb)]
Driver=$build/driver/libquibel-mdb.so
Setup=$build/driver/libquibel-mdb.so

[PostgreSQL ANSI]
Driver=$odbc/psqlodbca.so

[MariaDB Unicode]
Driver=$odbc/libmaodbc.so
INI
: >"$dir/odbc.ini"
: >"$dir/user-odbc.ini"
export ODBCSYSINI=$dir ODBCINSTINI=odbcinst.ini ODBCINI=$dir/user-odbc.ini
export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
"$root/scripts/test-postgres" start "$dir/pg" >/dev/null
"$root/scripts/test-mariadb" start "$dir/maria" >/dev/null
pg=$(cat "$dir/pg/port")
maria=$(cat "$dir/maria/port")

# 60 % one key column, 25 % two and 10 % three out of column order, 5 % none.
awk -v n="$n" 'BEGIN {
  srand(n); split("c1|c2, c1|c3, c1, c2", order, "|")
  for (i = 0; i < n; ++i) {
    r = int(rand() * 100); k = r < 60 ? 1 : r < 85 ? 2 : r < 95 ? 3 : 0
    printf "CREATE TABLE tabela_%d (c1 int NOT NULL, c2 int NOT NULL, c3 int NOT NULL, nome text%s);\n",
      i, k ? ", PRIMARY KEY (" order[k] ")" : ""
  }
}' >"$dir/source.sql"
psql -X -q -h 127.0.0.1 -p "$pg" -U postgres -c "CREATE DATABASE metodo"
# One transaction of every table would outgrow the server's lock table.
awk 'NR % 2000 == 1 { print "BEGIN;" } { print } NR % 2000 == 0 { print "COMMIT;" } END { if (NR % 2000) print "COMMIT;" }' \
  "$dir/source.sql" | psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg" -U postgres -d metodo
mariadb --no-defaults -h 127.0.0.1 -P "$maria" -u root -e "CREATE DATABASE metodo"
mariadb --no-defaults -h 127.0.0.1 -P "$maria" -u root metodo <"$dir/source.sql"

mkdir "$dir/key"
"$keydb" create "$dir/key" >/dev/null
"$keydb" systems add PostgreSQL
"$keydb" systems add MariaDB
"$keydb" settings set PostgreSQL Connect "Connect String" \
  "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=$pg;Database=metodo;Uid=postgres;Pwd=;"
"$keydb" settings set MariaDB Connect "Connect String" \
  "Driver={MariaDB Unicode};Server=127.0.0.1;Port=$maria;Database=metodo;Uid=root;Pwd=;"
"$keydb" settings set MariaDB Connect "Table Qualifier" metodo
# The key tables the checks compare with.
"$keydb" rebuild --all -q

printf '%-40s %s\n' "run ($n tables)" "peak heap"
for system in PostgreSQL MariaDB; do
  for command in rebuild check; do
    for method in auto per-table; do
      heaptrack -o "$dir/heap" "$keydb" "$command" "$system" --catalog-method "$method" -q >/dev/null 2>&1 || true
      peak=$(heaptrack_print -f "$dir/heap.zst" -a 0 -T 0 -l 0 -p 0 2>/dev/null | sed -n 's/^peak heap memory consumption: //p')
      printf '%-40s %s\n' "$system $command $method" "$peak"
      rm -f "$dir/heap.zst"
    done
  done
done
