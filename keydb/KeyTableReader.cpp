/*
 * Reads a key table back through ODBC into rows of table, column and key position. ReadKeyTable
 * opens the file read-only, asks the catalogue whether the table is there, and only then hands its
 * statement to SelectKeyTable, so a missing table is told apart from a failed read. SelectKeyTable
 * works on whatever statement it is given, which lets the server store share it. Both clear rows
 * first, but a failure in mid-fetch leaves the rows read so far, so the result must be checked
 * before they are used.
 */
#include "keydb/KeyTableReader.h"

#include "core/Text.h"
#include "files/ConnectString.h"
#include "keydb/KeyDatabase.h"
#include "odbc/Session.h"
#include "odbc/modQODBC.h"

using namespace modQODBC;

namespace qdb {

namespace {

// SQLite folds ASCII letters only in table names.
bool SameTableName(const std::string& a, const std::string& b) {
    // Bytes outside A to Z pass unchanged: PK_Vendas equals pk_vendas, but an accented capital
    // differs from its small letter.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The catalogue's answer, compared exactly: "_" in the name is a pattern
// character to SQLTables and would also match other tables.
bool TableExists(SQLHSTMT stmt, const std::string& table, bool& exists, std::string& errorText) {
    exists = false;
    std::string ignored;
    if (!ODBCTables(stmt, "", "", table, "TABLE", errorText))
        return false;
    bool done = true;
    for (;;) {
        const std::int16_t fetched = ODBCFetch(stmt, errorText);
        // 1 is a row and 0 the end; anything else is a failure. Either way the loop is left by
        // break, so the statement is closed below before SelectKeyTable uses it again.
        if (fetched != 1) {
            done = fetched == 0;
            break;
        }
        std::string name;
        bool isNull = false;
        // Column 3 of the SQLTables result is TABLE_NAME.
        if (!ODBCGetText(stmt, 3, name, isNull, errorText)) {
            done = false;
            break;
        }
        exists = exists || SameTableName(name, table);
    }
    // The close has its own error string, so a fetch's diagnostic stays in errorText.
    ODBCCloseStmt(stmt, ignored);
    return done;
}

} // namespace

std::string ReadOnlyKeyConnectString(const std::string& keyDatabaseFile) {
    return std::string("DRIVER={") + kKeyDriverName +
           "};DBQ=" + files::connectStringValue(keyDatabaseFile) + ";READONLY=1";
}

bool OpensAsKeyDatabase(const std::string& keyDatabaseFile, std::string& reason) {
    Session session;
    return session.Open(ReadOnlyKeyConnectString(keyDatabaseFile), reason);
}

KeyTableRead ReadKeyTable(const std::string& keyDatabaseFile, const std::string& table,
                          std::vector<KeyTableRow>& rows, std::string& errorText) {
    rows.clear();
    Session session;
    if (!session.Open(ReadOnlyKeyConnectString(keyDatabaseFile), errorText))
        return KeyTableRead::ConnectFailed;
    const SQLHSTMT stmt = session.Statement();
    bool exists = false;
    if (!TableExists(stmt, table, exists, errorText))
        return KeyTableRead::ReadFailed;
    if (!exists)
        return KeyTableRead::Missing;
    return SelectKeyTable(stmt, table, rows, errorText);
}

KeyTableRead SelectKeyTable(SQLHSTMT stmt, const std::string& table, std::vector<KeyTableRow>& rows,
                            ErrorOut errorText) {
    rows.clear();
    bool moreData = false;
    if (!ODBCExecDirect(stmt, "SELECT TABELA, CAMPO, ORDEM FROM " + table, errorText, moreData))
        return KeyTableRead::ReadFailed;
    for (;;) {
        const std::int16_t fetched = ODBCFetch(stmt, errorText);
        if (fetched == 0)
            return KeyTableRead::Read;
        if (fetched != 1)
            return KeyTableRead::ReadFailed;
        KeyTableRow row;
        bool isNull = false;
        if (!ODBCGetText(stmt, 1, row.tabela, isNull, errorText) ||
            !ODBCGetText(stmt, 2, row.campo, isNull, errorText) ||
            !ODBCGetShort(stmt, 3, row.ordem, isNull, errorText))
            return KeyTableRead::ReadFailed;
        row.tabela = TrimEndSpaces(row.tabela);
        row.campo = TrimEndSpaces(row.campo);
        rows.push_back(std::move(row));
    }
}

} // namespace qdb
