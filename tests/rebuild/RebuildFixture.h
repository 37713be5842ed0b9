// What the rebuild tests share: a key database in the sandbox, the settings of
// the systems, a progress and an error reporter that record what they were
// told, and a reader of the key tables through the real driver.
#pragma once

#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "rebuild/run/RebuildProgress.h"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace qdb::test {

struct ProgressEvent {
    enum Kind { Title, Message, Progress, Yield, Success } kind;
    std::string text;
    int value = 0;
    bool operator==(const ProgressEvent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ProgressEvent& event);

class RecordingProgress : public RebuildProgress {
public:
    std::vector<ProgressEvent> events;
    std::vector<std::string> notices;
    std::function<void()> onYield;   // e.g. to break the source connection mid-run
    std::function<void()> onSuccess; // runs while "Atualização efetuada!" is shown

    void setTitle(const std::string& text) override {
        events.push_back({ProgressEvent::Title, text});
    }
    void setMessage(const std::string& text) override {
        events.push_back({ProgressEvent::Message, text});
    }
    void setProgress(int value) override { events.push_back({ProgressEvent::Progress, {}, value}); }
    void processEvents() override {
        events.push_back({ProgressEvent::Yield, {}});
        if (onYield)
            onYield();
    }
    void showSuccess(const std::string& text) override {
        events.push_back({ProgressEvent::Success, text});
        if (onSuccess)
            onSuccess();
    }
    void showNotice(const std::string& text) override {
        notices.push_back(text);
        RebuildProgress::showNotice(text); // to standard error and the log, as by default
    }
    std::vector<int> progressValues() const;
    std::string lastMessage() const;
};

class RecordingReporter : public ErrorReporter {
public:
    std::vector<std::string> reports;
    void ReportError(const std::string& text) override { reports.push_back(text); }
};

using KeyRow = std::tuple<std::string, std::string, int>; // TABELA, CAMPO, ORDEM
std::vector<KeyRow> sorted(std::vector<KeyRow> rows);

// A fresh key database folder ("…/", created through CREATE_DB) and the settings store.
class RebuildFixture {
public:
    explicit RebuildFixture(bool withKeyDatabase = true);
    void createKeyDatabase();
    SettingsStore settings;
    std::string keyDir;
    std::string keyFile() const { return keyDir + "VADIDIZU.MDB"; }

    void registerSystem(const std::string& name, const std::string& connectString,
                        const std::string& owner = "", const std::string& qualifier = "");
    std::string pkConnectString(const std::string& system) const;

    // Rows of a key table, read through the key database driver (sorted), and
    // whether the table exists.
    std::vector<KeyRow> keyRows(const std::string& table) const;
    bool keyTableExists(const std::string& table) const;
    // Runs one statement on the key database.
    void keyExec(const std::string& sql) const;
    // A complete key table as an earlier run left it, as a failed run must keep it.
    std::vector<KeyRow> seedKeyTable(const std::string& table) const;
    // What an earlier run of system left: its key table (seedKeyTable) and the
    // PK Connect String "anterior", both of which a failed run must keep.
    // Gives the key table's rows.
    std::vector<KeyRow> seedEarlierRun(const std::string& system);
};

// The PostgreSQL source of the rebuild tests: keys of one, two and three
// columns declared out of column order, quotes, mixed case, non-ASCII names,
// a table without a key, views, two schemas with a same-named table.
extern const char kPostgresSourceSchema[];

// The MariaDB sources of the rebuild tests. Database vendas: keys of one to
// three columns declared out of column order (contatos' one-column key is its
// second column), a table whose only key is a UNIQUE index on NOT NULL
// columns, quotes, mixed case and non-ASCII names, a table without a key, a
// view. Database loja: clientes again, with another key.
extern const char kMariaDbVendasSchema[];
extern const char kMariaDbLojaSchema[];

// A SQLite database file built with the given statements; its ODBC connect string.
std::string makeSqliteSource(const std::string& file, const std::vector<std::string>& statements);
// The same, as <name>.db in the sandbox's folder.
std::string sandboxSqliteSource(const std::string& name,
                                const std::vector<std::string>& statements);
// Six tables t1..t6 with a one-column key each, the fifth named fifthName
// instead: a source whose run fails at its fifth table.
std::vector<std::string> sixTablesWithFifth(const std::string& fifthName);

} // namespace qdb::test
