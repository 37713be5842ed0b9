// The key table's replacement through the key database's store: as a whole,
// so that readers see the old table until the new one is complete.
#include "rebuild/control/RunControl.h"
#include "rebuild/run/RebuildRun.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "keydb/KeyRows.h"
#include "keydb/KeyStore.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RunMessages.h"

namespace qdb {

bool RebuildRun::GravaTabelaPK() {
    // Another run's replacement holds the key table for a moment; the store
    // waits for it, and past its wait the run says so and waits again rather
    // than fail.
    constexpr int kAttempts = 30;
    for (int attempt = 1;; ++attempt) {
        if (StopRequested())
            return false;
        // A stop until the commit ends the work there (a wait for another
        // program's lock included); once the commit has begun, it waits for it.
        RunControl* const control = RunControl::Current();
        const KeyStore::Replaced replaced = [&] {
            const KeyDatabaseCalls keyDatabase;
            return store_->Replace(TabelaPK_, *rows_, [&] {
                return control ? control->BeginCommit() : !progress_.stopRequested();
            });
        }();
        erroODBC_.text = replaced.reason;
        if (replaced.result == KeyStore::Replaced::Done)
            return true;
        if (control)
            control->EndCommit();
        replaceFailed_ = true;
        if (replaced.result == KeyStore::Replaced::Stopped || StopRequested()) {
            interrompido_ = true;
            return false;
        }
        if (replaced.result != KeyStore::Replaced::Busy || attempt == kAttempts) {
            reporter_.ReportError(
                replaced.result == KeyStore::Replaced::RowFailed
                    ? CantReadTableKeys(replaced.failedTable, currentSystem_, replaced.reason)
                    : CantCreateKeyTable(TabelaPK_, replaced.reason, store_->Name()));
            return false;
        }
        progress_.setMessage("Aguardando o " + KeyDatabaseName(kKeyDatabaseFileName) +
                             ", em uso por outro programa ...");
        progress_.processEvents();
    }
}

std::string RebuildRun::KeyDatabaseName(const char* fileName) const {
    const std::string name = store_ ? store_->Name() : "";
    return name.empty() ? fileName : name;
}

} // namespace qdb
