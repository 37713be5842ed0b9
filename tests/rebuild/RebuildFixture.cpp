/*
 * Gives the rebuild tests their data and their way of checking it. It builds SQLite source files,
 * holds the SQL for PostgreSQL and MariaDB sources, stores a system's connect settings, and reads
 * key tables back through the key database's own ODBC driver. A test makes a RebuildFixture,
 * registers a system, often seeds an earlier run's key table, runs the rebuild and compares
 * keyRows with what it expects. Each read or statement on the key database opens its own
 * short-lived KeyConnection, so no connection stays open between calls. Set-up failures throw
 * std::runtime_error instead of returning a status.
 */
#include "tests/rebuild/RebuildFixture.h"

#include "keydb/KeyDatabase.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace qdb::test {

std::ostream& operator<<(std::ostream& out, const ProgressEvent& event) {
    // Indexed by the event's kind, so the order here must follow ProgressEvent::Kind; a new kind
    // needs its name in the same place.
    static const char* names[] = {"Title", "Message", "Progress", "Yield", "Success"};
    out << names[event.kind];
    // A Progress event carries only a number and prints as Progress 40; the kinds with text print
    // it in quotes, and Yield prints its name alone.
    if (event.kind == ProgressEvent::Progress)
        return out << ' ' << event.value;
    if (event.kind != ProgressEvent::Yield)
        out << " \"" << event.text << '"';
    return out;
}

std::vector<int> RecordingProgress::progressValues() const {
    std::vector<int> values;
    for (const auto& event : events)
        if (event.kind == ProgressEvent::Progress)
            values.push_back(event.value);
    return values;
}

std::string RecordingProgress::lastMessage() const {
    // Searches from the newest event back, so progress and yield events recorded after the last
    // message are skipped.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->kind == ProgressEvent::Message)
            return it->text;
    return "(none)";
}

std::vector<KeyRow> sorted(std::vector<KeyRow> rows) {
    // Tuples compare by table, then column name, then ORDEM, so rows do not come out in key order:
    // a key (b, c, a) sorts as a 3, b 1, c 2. Expected lists must go through the same sort.
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

// One connection to the key database file, straight through its driver.
class KeyConnection {
public:
    explicit KeyConnection(const std::string& file) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        // ODBC wants the version set on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        std::string cs = std::string("DRIVER={") + TestSandbox::kKeyDriver + "};DBQ=" + file;
        check(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc_, "connect");
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    }
    // The order matters: ODBC refuses to free a connection handle that is still connected, or an
    // environment that still has connection handles.
    ~KeyConnection() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // A copy would free the same three handles a second time.
    KeyConnection(const KeyConnection&) = delete;
    KeyConnection& operator=(const KeyConnection&) = delete;

    // False when the statement failed; the diagnostic in *error.
    bool exec(const std::string& sql, std::string* error = nullptr) {
        // The single statement handle is reused, and an open cursor from an earlier SELECT would
        // make the next execution fail with an invalid cursor state. Rows not yet fetched are lost
        // here.
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (SQL_SUCCEEDED(rc))
            return true;
        if (error)
            *error = diagnostic(SQL_HANDLE_STMT, stmt_);
        return false;
    }
    // SQL_NO_DATA is not a success code, so the end of the rows gives false and ends the caller's
    // loop.
    bool fetch() { return SQL_SUCCEEDED(SQLFetch(stmt_)); }
    std::string text(int column) {
        char buffer[512] = {};
        SQLLEN length = 0;
        SQLGetData(stmt_, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
        // The driver reports the value's full length even when it cut the text to fit: 600 bytes
        // would be reported as 600, but only 511 are in the buffer. NULL is reported as a negative
        // length and gives an empty string.
        std::string value(buffer, length > 0 ? std::min<SQLLEN>(length, sizeof buffer - 1) : 0);
        // CHAR(n) may come back padded; the key table's readers trim it.
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    }
    int integer(int column) {
        // Stays 0 when the column is NULL, as the driver then writes only the length.
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        SQLGetData(stmt_, column, SQL_C_SLONG, &value, 0, &length);
        return value;
    }

private:
    static std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
        SQLCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
        return std::string((char*)state) + " " + (char*)message;
    }
    static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
        if (!SQL_SUCCEEDED(rc))
            throw std::runtime_error(std::string(what) + ": " + diagnostic(type, handle));
    }
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

} // namespace

RebuildFixture::RebuildFixture(bool withKeyDatabase)
    : settings(TestSandbox::instance().settingsFile()) {
    static int counter = 0;
    // The counter gives each fixture in the process its own folder (keydb0, keydb1 and so on). The
    // closing slash is required, because keyFile() appends the file name directly.
    keyDir = TestSandbox::instance().makeDir("keydb" + std::to_string(counter++)).string() + "/";
    if (withKeyDatabase)
        createKeyDatabase();
}

void RebuildFixture::createKeyDatabase() {
    if (!CreateAccessDatabase(keyFile()))
        throw std::runtime_error("cannot create the key database " + keyFile());
}

void RebuildFixture::registerSystem(const std::string& name, const std::string& connectString,
                                    const std::string& owner, const std::string& qualifier) {
    // Owner and qualifier are written even when empty, so registering a system again replaces what
    // an earlier case set. The PK Connect String is left alone.
    settings.AddSystem(name);
    settings.SaveSetting(name, "Connect", "Connect String", connectString);
    settings.SaveSetting(name, "Connect", "Table Owner", owner);
    settings.SaveSetting(name, "Connect", "Table Qualifier", qualifier);
}

std::string RebuildFixture::pkConnectString(const std::string& system) const {
    return settings.GetSetting(system, "Connect", "PK Connect String", "(none)");
}

std::vector<KeyRow> RebuildFixture::keyRows(const std::string& table) const {
    KeyConnection key(keyFile());
    std::string error;
    // A missing table throws, so it can't be mistaken for a key table without rows.
    if (!key.exec("SELECT TABELA, CAMPO, ORDEM FROM " + table, &error))
        throw std::runtime_error("cannot read " + table + ": " + error);
    std::vector<KeyRow> rows;
    while (key.fetch())
        rows.emplace_back(key.text(1), key.text(2), key.integer(3));
    return sorted(rows);
}

bool RebuildFixture::keyTableExists(const std::string& table) const {
    KeyConnection key(keyFile());
    // Existence is judged by whether a SELECT on the table runs; failing to connect throws
    // instead.
    return key.exec("SELECT * FROM " + table);
}

void RebuildFixture::keyExec(const std::string& sql) const {
    KeyConnection key(keyFile());
    std::string error;
    if (!key.exec(sql, &error))
        throw std::runtime_error(sql + ": " + error);
}

std::vector<KeyRow> RebuildFixture::seedKeyTable(const std::string& table) const {
    keyExec("CREATE TABLE " + table +
            " (TABELA CHAR(40) NOT NULL, CAMPO CHAR(50) NOT NULL, ORDEM SHORT NOT NULL)");
    keyExec("INSERT INTO " + table + " VALUES ('anterior', 'codigo', 1)");
    keyExec("INSERT INTO " + table + " VALUES ('anterior', 'filial', 2)");
    // Read back instead of listed by hand, so a later comparison with keyRows sees the same
    // trimming and sorting.
    return keyRows(table);
}

std::vector<KeyRow> RebuildFixture::seedEarlierRun(const std::string& system) {
    settings.SaveSetting(system, "Connect", "PK Connect String", "anterior");
    // The table name comes from the rebuild's own rule (Longo gives LONGOPK), so the run under
    // test finds this table as its own.
    return seedKeyTable(RebuildRun::KeyTableName(system));
}

std::string makeSqliteSource(const std::string& file, const std::vector<std::string>& statements) {
    sqlite3* db = nullptr;
    // Opens an existing file as it is, so building the same name twice in one sandbox fails on the
    // first repeated CREATE TABLE.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + file);
    for (const auto& sql : statements) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied first, since sqlite3_free releases the message.
            std::string text = error ? error : "?";
            sqlite3_free(error);
            sqlite3_close(db);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3_close(db);
    return std::string("Driver={") + TestSandbox::kSqliteDriver + "};Database=" + file + ";";
}

std::string sandboxSqliteSource(const std::string& name,
                                const std::vector<std::string>& statements) {
    return makeSqliteSource(TestSandbox::instance().root().string() + "/" + name + ".db",
                            statements);
}

std::vector<std::string> sixTablesWithFifth(const std::string& fifthName) {
    return {"CREATE TABLE t1 (a INT PRIMARY KEY)",
            "CREATE TABLE t2 (b INT PRIMARY KEY)",
            "CREATE TABLE t3 (c INT PRIMARY KEY)",
            "CREATE TABLE t4 (d INT PRIMARY KEY)",
            "CREATE TABLE " + fifthName + " (e INT PRIMARY KEY)",
            "CREATE TABLE t6 (f INT PRIMARY KEY)"};
}

// The two clientes tables have different keys, id and cpf, so a lookup in the wrong schema shows
// up as a wrong column. Names in mixed case are quoted because PostgreSQL folds unquoted ones to
// lower case.
const char kPostgresSourceSchema[] = R"sql(
CREATE SCHEMA vendas;
CREATE TABLE public.clientes (id int PRIMARY KEY, nome text);
CREATE TABLE public.pedidos (numero int, ano int, obs text, PRIMARY KEY (ano, numero));
CREATE TABLE public.itens (c int, a int, b int, x text, PRIMARY KEY (b, c, a));
CREATE TABLE public.historico (msg text);
CREATE VIEW public.v_clientes AS SELECT * FROM public.clientes;
CREATE TABLE public."O'Brien Mixed" ("Col'Q" int PRIMARY KEY);
CREATE TABLE public."Negócios" ("Código" int, "Ano" int, PRIMARY KEY ("Ano", "Código"));
CREATE TABLE vendas.notas (serie int, numero int, PRIMARY KEY (numero, serie));
CREATE TABLE vendas.clientes (cpf text PRIMARY KEY);
CREATE VIEW vendas.v_notas AS SELECT * FROM vendas.notas;
)sql";

// For contatos the right row is cpf 1, although cpf is column 2. Taking sem_pk's unique index for
// a primary key would wrongly add z 1 and y 2.
const char kMariaDbVendasSchema[] = R"sql(
CREATE TABLE clientes (id INT PRIMARY KEY, nome TEXT);
CREATE TABLE contatos (obs TEXT, cpf VARCHAR(11) PRIMARY KEY);
CREATE TABLE pedidos (numero INT, ano INT, obs TEXT, PRIMARY KEY (ano, numero));
CREATE TABLE itens (c INT, a INT, b INT, x TEXT, PRIMARY KEY (b, c, a));
CREATE TABLE historico (msg TEXT);
CREATE TABLE sem_pk (x INT, y INT NOT NULL, z INT NOT NULL, UNIQUE KEY uq (z, y));
CREATE TABLE `O'Brien Mixed` (`Col'Q` INT PRIMARY KEY);
CREATE TABLE `Negócios` (`Código` INT, `Ano` INT, PRIMARY KEY (`Ano`, `Código`));
CREATE VIEW v_clientes AS SELECT * FROM clientes;
)sql";

// Here clientes has the key cpf 1, loja 2 where vendas has id 1, so keys read from the wrong
// database differ.
const char kMariaDbLojaSchema[] = R"sql(
CREATE TABLE clientes (loja INT, cpf VARCHAR(11), PRIMARY KEY (cpf, loja));
CREATE TABLE notas (serie INT, numero INT, PRIMARY KEY (numero, serie));
)sql";

} // namespace qdb::test
