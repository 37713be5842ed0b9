// The rebuild run: makes sure "VADIDIZU" is registered, connects to the key
// database and to the chosen system's own database, reads the keys of every
// table from the source's ODBC catalogue, replaces the system's key table with
// them in one transaction, then stores the "PK Connect String". A run that
// fails or is stopped leaves the previous key table as it was.
// It needs no widget: the progress window and the command-line companion each
// drive it through RebuildProgress.
#pragma once

#include "keydb/KeyTableRow.h"
#include "odbc/Session.h"
#include "rebuild/read/DriverIdentity.h"
#include "rebuild/read/SourceListing.h"
#include "rebuild/read/SourceTable.h"
#include "rebuild/settings/CatalogMethod.h"

#include <sql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qdb {

class SettingsStore;
class ErrorReporter;
class KeyRows;
class KeyStore;
class RebuildProgress;
class ParallelKeyReader;
class PassKeyReader;

class RebuildRun {
public:
    // One table's key as read from the source: its rows (and a notice to
    // show, if any), or the diagnostic of the call that failed.
    struct TableKeys {
        bool read = false;
        std::vector<KeyTableRow> rows;
        std::string error;
        std::string notice;
        // Not read because the user sees only some of the table's columns
        // (rebuild/ColumnSight.h): auto tries the table per table.
        bool partlySeen = false;
    };

    // currentSystem: the chosen system, trimmed (CurrentSystem);
    // keyDatabaseDir: the key database directory, ending in "/" (KeyDatabaseDir).
    RebuildRun(SettingsStore& settings, ErrorReporter& reporter, RebuildProgress& progress,
               std::string currentSystem, std::string keyDatabaseDir, bool utilizaNerix = false);
    // Releases any connection still open (a settings store failure can unwind the run).
    ~RebuildRun();
    RebuildRun(const RebuildRun&) = delete;
    RebuildRun& operator=(const RebuildRun&) = delete;

    // The whole run, from the first status line to the final progress value.
    void ExecutaAtualizacao();

    bool ConectaComMDB();
    bool ConectaComOrigem();
    void DesconectaMDB();
    void DesconectaOrigem();
    bool CriaTabelaPK();
    void ProcessaPKs();
    // The source's side of a run alone, for a check that writes nothing:
    // connects to the source, reads every pass as ProcessaPKs does (same
    // settings, listing, key reading and failure messages) and disconnects.
    // True when every pass was read; the rows are then in KeyRowsRead().
    bool ReadSourceKeys();
    // Replaces the key table with the rows read, in one transaction.
    bool GravaTabelaPK();
    bool GravaPKConnectString(); // false, reported, when the settings cannot take it
    bool ObtemTabelasOrigem(const std::string& pTableQualifier, const std::string& pTableOwner);
    std::string EmptyListingReason(); // why a listing that worked held no table
    // One table's key read over the given source session: the one reading of a
    // key, for the run's own connection and for the extra ones. It only reads
    // the fetch and what the source's driver is known to do, and calls no
    // progress, reporter or settings store, so the extra connections' threads call it.
    TableKeys ReadTableKeys(modQODBC::Session& source, const SourceTable& table) const;

    // Source connections the keys are read over (1..kMaxCatalogConnections);
    // 1, the default, reads them one after the other on the run's connection.
    void setCatalogConnections(int connections) { catalogConnections_ = connections; }
    // How long the source's connects and statements may take ("Login Timeout", "Query Timeout").
    void setSourceTimeouts(modQODBC::Session::Timeouts timeouts) { origem_.SetTimeouts(timeouts); }
    // The key database's store this run writes through instead of one of its
    // own, left connected at the end for the next run (--all's next system)
    // unless this run's replacement failed; it must outlive the run.
    void shareKeyStore(KeyStore& store) { store_ = &store; }
    // How the keys are read: the engine's dictionary in one query per pass, or
    // one catalogue call per table (the connections above apply to that read).
    void setCatalogMethod(CatalogMethod method) { catalogMethod_ = method; }

    // The "PK Connect String" stored for a key database directory.
    static std::string PKConnectString(const std::string& keyDatabaseDir);
    // The key table's name for a system: upper case, blanks removed, "PK" appended.
    static std::string KeyTableName(const std::string& system);
    // True when name is letters (any script), digits and "_", not starting with a digit.
    static bool IsPlainIdentifier(const std::string& name);
    // Progress value of table i (from 1) of n: 10 + (i - 1) * 90 / n, halves to even, at most 99.
    static int TableProgress(long long i, long long n);

    bool UtilizaNerix = false;
    // The key table was replaced and the PK Connect String stored.
    bool Sucesso() const { return sucesso_; }
    // The progress asked the run to stop (SIGINT, SIGTERM): nothing was replaced.
    bool Interrompido() const { return interrompido_; }
    // The key table was replaced, even where its PK Connect String then could not be stored.
    bool KeyTableReplaced() const { return keyTableReplaced_; }
    // The diagnostic of the last ODBC call that failed.
    const std::string& ErroODBC() const { return erroODBC_.text; }

    bool ConnectedToMDB() const;
    bool ConnectedToOrigem() const { return origem_.IsOpen(); }

    // The fetch used for the source's catalogue rows (modQODBC::ODBCFetch). Tests
    // replace it to make a fetch fail mid-list, which no real driver does: the
    // catalogue drivers hand over their whole result before the first fetch.
    // With several catalogue connections it is called from their threads at once.
    using FetchFunction = std::function<std::int16_t(SQLHSTMT, std::string&)>;
    void setSourceFetch(FetchFunction fetch) { fetch_ = std::move(fetch); }

    const std::string& CurrentSystem() const { return currentSystem_; }
    const std::string& TabelaPK() const { return TabelaPK_; }
    // The tables of the pass's listing, in listing order.
    const SourceListing& TabelasOrigem() const { return TabelasOrigem_; }
    // The key rows read so far, in listing order: what replaces the key table.
    std::vector<KeyTableRow> KeyRowsRead() const;

private:
    bool ReadAllPasses();
    bool RunPass(const std::string& qualifier, const std::string& owner);
    // Keeps a table's rows, or reports why they could not be read.
    bool KeepTableKeys(const std::string& sTabela, TableKeys keys);
    // The pass's key reading, begun: the dictionary where it is to be read
    // and can be, else per table; nullptr (told) when the pass must stop.
    PassKeyReader* BeginKeyReading();
    // Table i's key from the reader; under auto, a table the dictionary saw
    // only in part is read per table, and is told.
    TableKeys TakeTableKeys(PassKeyReader& reader, std::size_t i);
    void ShowReaderNotices(PassKeyReader& reader);
    bool StopRequested();
    // The key database's name in messages where the file's would be.
    std::string KeyDatabaseName(const char* fileName) const;

    SettingsStore& settings_;
    ErrorReporter& reporter_;
    RebuildProgress& progress_;
    std::string currentSystem_;
    std::string keyDatabaseDir_;

    std::unique_ptr<KeyStore> ownStore_; // the key database, file or server, once connected
    KeyStore* store_;                    // ownStore_, or one shared with other runs
    bool replaceFailed_ = false;         // a shared store's connection is not kept then
    modQODBC::Session origem_;
    bool sucesso_ = false;
    bool keyTableReplaced_ = false;
    bool interrompido_ = false;
    modQODBC::ODBCError erroODBC_;
    std::string ErroIgnorado; // clean-up calls' error text: never shown or read
    // Read from the source, waiting for the key table's replacement.
    std::unique_ptr<KeyRows> rows_;
    std::string TabelaPK_;
    // With the qualifier and owner of each table as the listing gave them (empty for null).
    SourceListing TabelasOrigem_;
    std::int32_t NumTabelas_ = 0;
    FetchFunction fetch_;
    DriverIdentity sourceDriver_; // what its catalogue is known to get wrong
    std::string sourceDbms_;      // the engine behind it
    CatalogMethod catalogMethod_ = CatalogMethod::Auto;
    bool dictionaryFailed_ = false; // under auto: the run reads per table from then on
    std::unique_ptr<PassKeyReader> dictionaryReader_;
    std::unique_ptr<PassKeyReader> perTableReader_;
    int catalogConnections_ = 1;
    std::string sourceConnectString_;
    // The extra source connections, when there are several (both passes share them).
    std::unique_ptr<ParallelKeyReader> keyReader_;
};

} // namespace qdb
