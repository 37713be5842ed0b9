<?php
// The calls a PHP program of the family makes through odbc_*, printed as one
// report that every client's reader prints alike.
$connection = @odbc_connect($argv[1], "", "");
if (!$connection) {
    fwrite(STDERR, "connect: " . odbc_errormsg() . "\n");
    exit(1);
}
function fail($what) {
    fwrite(STDERR, "$what: " . odbc_errormsg() . "\n");
    exit(1);
}
function column($result, $name) {
    $values = [];
    while (odbc_fetch_row($result))
        $values[] = odbc_result($result, $name);
    return implode(", ", $values);
}

$tables = odbc_tables($connection, null, null, null, "TABLE") or fail("tables");
echo "tables: ", column($tables, "TABLE_NAME"), "\n";
$columns = odbc_columns($connection, null, null, "VENDASPK") or fail("columns");
echo "columns: ", column($columns, "COLUMN_NAME"), "\n";

$rows = odbc_exec($connection, "SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM") or fail("select");
$described = [];
for ($i = 1; $i <= odbc_num_fields($rows); ++$i)
    $described[] = odbc_field_name($rows, $i) . " " . odbc_field_len($rows, $i);
echo "described: ", implode(", ", $described), "\n";
echo "row count: ", odbc_num_rows($rows), "\n";
$read = [];
while (odbc_fetch_row($rows))
    $read[] = odbc_result($rows, 1) . "|" . odbc_result($rows, 2) . "|" . odbc_result($rows, 3);
echo "rows: ", implode(", ", $read), "\n";

$keyed = odbc_prepare($connection, "SELECT CAMPO FROM VENDASPK WHERE TABELA = ? AND ORDEM = ?") or fail("prepare");
foreach ([["Negócios", 2], ["CLIENTES", 1]] as $parameters) {
    odbc_execute($keyed, $parameters) or fail("execute");
    echo "keyed: ", column($keyed, "CAMPO"), "\n";
}
odbc_close($connection);
