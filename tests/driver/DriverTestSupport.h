// Helpers for the driver's tests: ODBC handles through the real unixODBC,
// installer calls, and a key database made through the driver's own setup.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qdb::test {

class OdbcEnv {
public:
    explicit OdbcEnv(SQLINTEGER version = SQL_OV_ODBC3);
    ~OdbcEnv();
    OdbcEnv(const OdbcEnv&) = delete;
    OdbcEnv& operator=(const OdbcEnv&) = delete;
    SQLHENV handle() const { return h_; }

private:
    SQLHENV h_ = SQL_NULL_HENV;
};

class OdbcConn {
public:
    explicit OdbcConn(OdbcEnv& env);
    ~OdbcConn();
    OdbcConn(const OdbcConn&) = delete;
    OdbcConn& operator=(const OdbcConn&) = delete;
    // SQLDriverConnect; false with the diagnostic in error().
    bool connect(const std::string& connectString);
    SQLHDBC handle() const { return h_; }
    std::string error() const;

private:
    SQLHDBC h_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

class OdbcStmt {
public:
    explicit OdbcStmt(OdbcConn& conn);
    ~OdbcStmt();
    OdbcStmt(const OdbcStmt&) = delete;
    OdbcStmt& operator=(const OdbcStmt&) = delete;
    SQLHSTMT handle() const { return h_; }
    // Closes any cursor, then SQLExecDirect; gives the return code.
    SQLRETURN exec(const std::string& sql);
    // SQLExecDirect of a SELECT, every row as texts ("<NULL>" for NULL).
    std::vector<std::vector<std::string>> query(const std::string& sql);
    // Rows of the open result, read with SQLGetData as text.
    std::vector<std::vector<std::string>> fetchAll();
    std::string state() const; // SQLSTATE of the first record
    std::string error() const; // "STATE native message"
    SQLINTEGER native() const;

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// "STATE native message" of the first diagnostic record, "" when none.
std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle);

// SQLConfigDataSource with the entries NUL-separated; the installer's messages
// (all records) in *error when it fails.
// error: the installer's messages; code: the first one's error code.
bool configDataSource(unsigned short request, const std::vector<std::string>& entries, std::string* error = nullptr,
                      DWORD* code = nullptr);

// A fresh empty key database made through CREATE_DB; gives its path.
std::filesystem::path newKeyDatabase(const std::string& folderName, const std::string& fileName = "VADIDIZU.MDB");
std::string keyConnectString(const std::filesystem::path& file);

} // namespace qdb::test
