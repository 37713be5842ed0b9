// The key table's replacement through the key database's store: as a whole,
// so that readers see the old table until the new one is complete.
#include "rebuild/RebuildRun.h"
#include "rebuild/RunControl.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "rebuild/RebuildProgress.h"
#include "rebuild/RunMessages.h"

namespace qdb {

bool RebuildRun::GravaTabelaPK() {
    // Another run's replacement holds the key table for a moment; the store
    // waits for it, and past its wait the run says so and waits again rather
    // than fail.
    constexpr int kAttempts = 30;
    for (int attempt = 1;; ++attempt) {
        if (StopRequested())
            return false;
        if (!progress_.replacementStarts()) {
            interrompido_ = true;
            return false;
        }
        const KeyStore::Replaced replaced = [&] {
            const KeyDatabaseCalls unwatched;
            return store_->Replace(TabelaPK_, rows_);
        }();
        erroODBC_.text = replaced.reason;
        if (replaced.result == KeyStore::Replaced::Done)
            return true;
        progress_.replacementEnds();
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
