// The calls a Qt program of the family makes through QODBC, printed as one
// report that every client's reader prints alike.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cstdio>

namespace {

// The bytes toUtf8 makes live until the printf statement ends, so the pointer into them stays
// valid for the call.
void say(const QString& label, const QStringList& values) {
    std::printf("%s: %s\n", qPrintable(label), values.join(", ").toUtf8().constData());
}

// Always gives 1, so a caller can report an error and return the exit status in one statement.
int fail(const QString& what, const QSqlError& error) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(what), error.text().toUtf8().constData());
    return 1;
}

// The database object and both queries are local, so they are gone on every return path before
// main removes the connection.
int read(const QString& databaseName) {
    // Given no connection name, this registers the default connection, the one main removes.
    QSqlDatabase db = QSqlDatabase::addDatabase("QODBC");
    db.setDatabaseName(databaseName);
    if (!db.open())
        return fail("connect", db.lastError());
    say("tables", db.tables(QSql::Tables));
    QSqlRecord record = db.record("VENDASPK");
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    say("columns", names);

    QSqlQuery rows(db);
    if (!rows.exec("SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM"))
        return fail("select", rows.lastError());
    QStringList described;
    // Qt counts fields from 0, where the ODBC calls count from 1.
    for (int i = 0; i < rows.record().count(); ++i)
        described << rows.record().field(i).name() + " " + QString::number(rows.record().field(i).length());
    say("described", described);
    // Qt leaves this number undefined for a SELECT, so it shows what the driver answers, not a
    // count of the rows read below.
    std::printf("row count: %d\n", rows.numRowsAffected());
    QStringList read;
    // A query starts before its first row, so the first next() moves onto it. A NULL turns into an
    // empty string.
    while (rows.next())
        read << rows.value(0).toString() + "|" + rows.value(1).toString() + "|" + rows.value(2).toString();
    say("rows", read);

    QSqlQuery keyed(db);
    if (!keyed.prepare("SELECT CAMPO FROM VENDASPK WHERE TABELA = ? AND ORDEM = ?"))
        return fail("prepare", keyed.lastError());
    const std::pair<QString, int> parameters[] = {{QString::fromUtf8("Negócios"), 2}, {"CLIENTES", 1}};
    for (const auto& [table, order] : parameters) {
        // Values fill the placeholders in the order they are added: table first, then order. Each
        // exec starts the count again, so the second round replaces the first round's values.
        keyed.addBindValue(table);
        keyed.addBindValue(order);
        if (!keyed.exec())
            return fail("execute", keyed.lastError());
        QStringList fields;
        while (keyed.next())
            fields << keyed.value(0).toString();
        say("keyed", fields);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the database driver plugin is loaded. It may also
    // take Qt's own options out of argv, so the arguments are counted after it.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qodbc-reader DATABASE-NAME\n");
        return 2;
    }
    int status = read(QString::fromUtf8(argv[1]));
    // Must come after read has returned: Qt warns and leaves queries unusable when a connection is
    // removed while still in use.
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    return status;
}
