#include "keydb/FileKeyStore.h"
#include "keydb/KeyRows.h"

#include "core/ConnectString.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/Text.h"
#include "files/ConnectString.h"
#include "files/Seams.h"
#include "keydb/KeyDatabase.h"
#include "keydb/KeyRowsInsert.h"
#include "keydb/NetworkFolder.h"
#include "odbc/Transaction.h"

#include <sys/stat.h>

using namespace modQODBC;

namespace qdb {

std::string FilePKConnectString(const std::string& keyDatabaseDir) {
    return "DSN=VADIDIZU;DEFAULTDIR=" + files::connectStringValue(keyDatabaseDir) +
           ";DBQ=" + files::connectStringValue(keyDatabaseDir + kKeyDatabaseFileName);
}

std::string FileKeyStore::Name() const { return ""; }

KeyStore::Connected FileKeyStore::Connect() {
    Connected connected;
    // Registered only when missing or different, and never removed on a failure
    // here: every system's "PK Connect String" reaches its key table through it.
    const KeyDataSourceOutcome dataSource = EnsureKeyDataSource(dir_);
    if (!dataSource.ok)
        return {false, true, dataSource.reason, {}};
    // Said once, when written: a registration already in place is no news.
    if (dataSource.userWritten)
        connected.notices.push_back(
            "O DSN VADIDIZU foi registrado como DSN de usuário: somente os programas deste "
            "usuário o encontram (o DSN do sistema não pôde ser gravado):\n" +
            TidyReportText(dataSource.reason));
    if (std::string notice = NetworkFolderNotice(dir_); !notice.empty())
        connected.notices.push_back(std::move(notice));
    // A file replaced since (create --replace) is opened anew: the kept
    // connection would write into the one that went.
    const auto file = FileNow();
    if (session_.IsOpen() && file == opened_ && file != std::pair<dev_t, ino_t>{})
        return connected;
    session_.Close();
    opened_ = file;
    // Through the data source, with its file named as the PK Connect String
    // names it: a user's own "VADIDIZU" that could not be put right must not
    // take the key table.
    if (!session_.Open(PKConnectString(), error_) || !ReadFirst()) {
        session_.Close();
        connected.ok = false;
        connected.reason = error_.text;
    }
    return connected;
}

bool FileKeyStore::ReadFirst() {
    // The driver leaves the file's first read to the first statement while
    // another program holds its lock: read here, so that waiting for the lock
    // (and failing for it) is the connect's, and in a statement that a stop
    // reaches (SQLCancel).
    const bool read = ODBCTables(session_.Statement(), "", "", "", "TABLE", error_);
    std::string ignored;
    ODBCCloseStmt(session_.Statement(), ignored);
    return read;
}

std::pair<dev_t, ino_t> FileKeyStore::FileNow() const {
    const auto found = FindKeyDatabase(dir_ + kKeyDatabaseFileName); // its name may differ in case
    struct stat file {};
    if (!found || ::stat(found->c_str(), &file) != 0)
        return {};
    return {file.st_dev, file.st_ino};
}

bool FileKeyStore::Execute(const std::string& statement) {
    bool moreData = false;
    const bool done = ODBCExecDirect(session_.Statement(), statement, error_, moreData);
    std::string ignored;
    ODBCCloseStmt(session_.Statement(), ignored);
    return done;
}

KeyStore::Replaced FileKeyStore::Replace(const std::string& keyTable, const KeyRows& rows,
                                         const std::function<bool()>& commitStarts) {
    // The driver waits for another run's write lock; past its timeout the caller waits again.
    auto failed = [this](Replaced::Result result, std::string table = {}) {
        // A table that was not there for the DROP but is for the CREATE was made
        // meanwhile by another run, which held the write lock: now it can be dropped.
        const bool madeMeanwhile = error_.sqlState == "42S01" || error_.sqlState == "S0001";
        return Replaced{error_.IsTimeout() || madeMeanwhile ? Replaced::Busy : result, error_.text,
                        std::move(table)};
    };
    Transaction transaction(session_, error_); // rolled back unless committed
    if (!transaction.Begun())
        return failed(Replaced::TableFailed);
    files::reachSeam("keytable.begun");
    // None there yet is no error; an old table that stays is, with the DROP's reason.
    if (!Execute("DROP TABLE " + keyTable) && error_.sqlState != "S0002" &&
        error_.sqlState != "42S02")
        return failed(Replaced::TableFailed);
    files::reachSeam("keytable.dropped");
    if (!Execute("CREATE TABLE " + keyTable + " (" + " TABELA CHAR(40) NOT NULL ," +
                 " CAMPO  CHAR(50) NOT NULL ," + " ORDEM  SHORT NOT NULL)"))
        return failed(Replaced::TableFailed);
    if (!Execute("CREATE INDEX TabelaIDX ON " + keyTable + "(TABELA,ORDEM)"))
        return failed(Replaced::TableFailed);
    files::reachSeam("keytable.created");
    if (std::string table; !InsertKeyRows(session_.Statement(), keyTable, rows, error_, table))
        return failed(Replaced::RowFailed, table);
    files::reachSeam("keytable.rows-written");
    if (!commitStarts())
        return {Replaced::Stopped, "", ""};
    if (!transaction.Commit(error_))
        return failed(Replaced::TableFailed);
    files::reachSeam("keytable.committed");
    return {};
}

KeyTableRead FileKeyStore::Read(const std::string& keyTable, std::vector<KeyTableRow>& rows,
                                std::string& errorText) {
    const std::string expected = dir_ + kKeyDatabaseFileName;
    const auto found = FindKeyDatabase(expected); // its name may differ in case
    return ReadKeyTable(found ? found->string() : expected, keyTable, rows, errorText);
}

} // namespace qdb
