// The statement handle: its SQLite statement, its result, its bindings and
// attributes, and the work of preparing and executing it.
#pragma once

#include "driver/Handles.h"
#include "driver/ResultSet.h"
#include "driver/SqlTranslation.h"

#include <map>
#include <memory>
#include <optional>

namespace qdb::driver {

struct ColumnBinding {
    SQLSMALLINT cType = SQL_C_DEFAULT;
    SQLPOINTER target = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
};

struct ParameterBinding {
    SQLSMALLINT ioType = SQL_PARAM_INPUT;
    SQLSMALLINT cType = SQL_C_DEFAULT;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
};

struct Stmt final : Handle {
    explicit Stmt(Dbc& d);
    std::recursive_mutex& lock() override { return dbc.mutex; }

    Dbc& dbc;
    SqliteStatement prepared;
    std::optional<Translation> translation; // of the prepared statement
    std::optional<StatementKind> kind() const { return translation ? std::optional(translation->kind) : std::nullopt; }
    std::vector<ColumnInfo> preparedColumns;

    bool cursorOpen = false;
    ResultSet result;
    SQLLEN rowsetStart = -1; // index of the first row of the current rowset; -1 before the first
    SQLULEN rowsetSize = 0;  // rows in the current rowset
    SQLLEN rowCount = -1;

    std::map<SQLUSMALLINT, ColumnBinding> columnBindings;
    std::map<SQLUSMALLINT, ParameterBinding> parameters;

    // SQLGetData's progress through a column of the current row.
    SQLUSMALLINT getDataColumn = 0;
    size_t getDataOffset = 0;
    bool getDataDone = false;

    // Data at execution: values collected by SQLPutData until SQLParamData runs.
    bool needData = false;
    std::vector<SQLUSMALLINT> pendingParameters;
    size_t pendingIndex = 0;
    bool putStarted = false;
    std::map<SQLUSMALLINT, std::optional<std::string>> putValues;
    bool executeAfterData = false;

    // Attributes that the statement keeps (the fixed ones are in StatementAttributes.cpp).
    SQLULEN rowArraySize = 1;
    SQLULEN rowBindType = SQL_BIND_BY_COLUMN;
    SQLLEN* rowBindOffset = nullptr;
    SQLULEN* rowsFetched = nullptr;
    SQLUSMALLINT* rowStatus = nullptr;
    SQLUSMALLINT* rowOperation = nullptr;
    SQLULEN paramsetSize = 1;
    SQLULEN paramBindType = SQL_PARAM_BIND_BY_COLUMN;
    SQLLEN* paramBindOffset = nullptr;
    SQLULEN* paramsProcessed = nullptr;
    SQLUSMALLINT* paramStatus = nullptr;
    SQLUSMALLINT* paramOperation = nullptr;
    SQLULEN maxRows = 0;
    SQLULEN maxLength = 0;
    SQLULEN queryTimeout = 0;
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN cursorScrollable = SQL_NONSCROLLABLE;
    SQLULEN noScan = SQL_NOSCAN_OFF;
    SQLULEN retrieveData = SQL_RD_ON;
    SQLULEN metadataId = SQL_FALSE;
    SQLULEN keysetSize = 0;
    SQLULEN simulateCursor = SQL_SC_UNIQUE;
    SQLPOINTER fetchBookmark = nullptr;

    Desc appRowDesc{*this}, appParamDesc{*this}, implRowDesc{*this}, implParamDesc{*this};
};

// The columns the statement's result has (prepared or executed).
const std::vector<ColumnInfo>& resultColumns(const Stmt& s);
bool hasResultColumns(const Stmt& s);

void prepareStatement(Stmt& s, const std::string& sql);
// Runs the prepared statement with its bound parameters; SQL_NEED_DATA when a
// parameter is given at execution time.
SQLRETURN executeStatement(Stmt& s);
// Runs it with the values collected through SQLPutData.
SQLRETURN executeWithCollectedData(Stmt& s);
// A result that did not come from SQLite (the catalogue functions).
void setResult(Stmt& s, ResultSet result);
void closeCursor(Stmt& s);
// Forgets the prepared statement and its result.
void resetStatement(Stmt& s);

} // namespace qdb::driver
