# The calls a Perl program of the family makes through DBD::ODBC, printed as
# one report that every client's reader prints alike.
use strict;
use warnings;
use utf8;
use DBI;

binmode STDOUT, ':encoding(UTF-8)';
my $dbh = DBI->connect("dbi:ODBC:$ARGV[0]", '', '', {RaiseError => 1, PrintError => 0});
sub column {
    my ($sth, $name) = @_;
    return join ', ', map { $_->{$name} } @{$sth->fetchall_arrayref({})};
}
sub decoded { my ($text) = @_; utf8::decode($text); return $text }

print 'tables: ', column($dbh->table_info(undef, undef, undef, 'TABLE'), 'TABLE_NAME'), "\n";
print 'columns: ', column($dbh->column_info(undef, undef, 'VENDASPK', undef), 'COLUMN_NAME'), "\n";
my $rows = $dbh->prepare('SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM');
$rows->execute;
print 'described: ', join(', ', map { "$rows->{NAME}[$_] $rows->{PRECISION}[$_]" } 0 .. $rows->{NUM_OF_FIELDS} - 1),
    "\n";
print 'row count: ', $rows->rows, "\n";
print 'rows: ', join(', ', map { decoded(join '|', @$_) } @{$rows->fetchall_arrayref}), "\n";
my $keyed = $dbh->prepare('SELECT CAMPO FROM VENDASPK WHERE TABELA = ? AND ORDEM = ?');
for my $parameters (['Negócios', 2], ['CLIENTES', 1]) {
    my ($table, $order) = @$parameters;
    utf8::encode($table);
    $keyed->execute($table, $order);
    print 'keyed: ', join(', ', map { decoded($_->[0]) } @{$keyed->fetchall_arrayref}), "\n";
}
$dbh->disconnect;
