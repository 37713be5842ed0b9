// The run's listing of the source's tables (SQLTables), and where each
// table's key is looked up.
#include "rebuild/run/RebuildRun.h"

#include "core/ConnectString.h"
#include "core/ErrorReporter.h"
#include "odbc/Session.h"
#include "odbc/modQODBC.h"

using namespace modQODBC;

namespace qdb {

bool RebuildRun::ObtemTabelasOrigem(const std::string& pTableQualifier,
                                    const std::string& pTableOwner) {
    NumTabelas_ = 0;
    TabelasOrigem_.Clear();
    erroODBC_ = {}; // what is left here is this listing's own diagnostic
    // A statement of the listing's own, dropped at the end: a driver may hold
    // the whole listing until then (MariaDB's does past SQL_CLOSE), through the
    // key reading and the key table's writing.
    SessionStatement listing;
    const bool opened = listing.Open(origem_, erroODBC_);
    const SQLHSTMT hStmtOrigem = listing.Get();
    bool result = false;
    bool empty = false; // listed, and nothing in it
    if (opened && ODBCTables(hStmtOrigem, pTableQualifier, pTableOwner, "", "TABLE", erroODBC_)) {
        for (;;) {
            const std::int16_t fetched = fetch_(hStmtOrigem, erroODBC_.text);
            if (fetched != 1) {
                // A failed fetch is a failed listing: going on with part of the
                // tables would store an incomplete key table as a success.
                result = fetched == 0 && NumTabelas_ >= 1;
                empty = fetched == 0 && NumTabelas_ == 0;
                break;
            }
            std::string qualifier, owner, name;
            bool isNull = false;
            // Columns in ascending order, as SQLGetData wants them. A place or
            // name not read whole fails the listing too: its table would be
            // left out, or looked up where it is not and taken for keyless.
            if (!ODBCGetWholeText(hStmtOrigem, 1, qualifier, isNull, erroODBC_) ||
                !ODBCGetWholeText(hStmtOrigem, 2, owner, isNull, erroODBC_) ||
                !ODBCGetWholeText(hStmtOrigem, 3, name, isNull, erroODBC_))
                break;
            ++NumTabelas_;
            TabelasOrigem_.Add(name, qualifier, owner);
        }
    }
    if (empty)
        erroODBC_.text = EmptyListingReason();
    if (!result) {
        // The box keeps its one line; the driver's reason goes below it in the
        // log and on the command line.
        reporter_.ReportErrorWithDetail("Não foi possível obter as tabelas do sistema " +
                                            currentSystem_,
                                        WithoutSecrets(erroODBC_.text, sourceConnectString_));
    }
    return result;
}

std::string RebuildRun::EmptyListingReason() {
    // SQLite's driver lists no tables of a file that is not a database at all:
    // the engine's own refusal says why.
    if (KnownKeyDictionary(sourceDbms_) == KeyDictionary::SQLite) {
        SessionStatement probe;
        bool moreData = false;
        modQODBC::ODBCError refusal;
        if (probe.Open(origem_, refusal) &&
            !ODBCExecDirect(probe.Get(), "SELECT count(*) FROM sqlite_master", refusal, moreData))
            return refusal.text;
    }
    return "a origem não listou nenhuma tabela (tipo TABLE) onde Table Qualifier e Table Owner "
           "a mandam procurar";
}

} // namespace qdb
