// The rebuild run: its steps in the order the progress window shows them, the
// connections, and the passes over the source's tables.
#include "rebuild/run/RebuildRun.h"
#include "rebuild/control/RunControl.h"

#include "core/ConnectString.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "files/Seams.h"
#include "keydb/KeyDatabase.h"
#include "keydb/KeyRows.h"
#include "keydb/KeyStore.h"
#include "odbc/modQODBC.h"
#include "rebuild/read/DriverIdentity.h"
#include "rebuild/read/ParallelKeyReader.h"
#include "rebuild/read/PassKeyReader.h"
#include "rebuild/read/RepeatedTables.h"
#include "rebuild/read/SourceCharacterSet.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/settings/SystemRunSettings.h"
#include "rebuild/systems/SharedKeyTable.h"

#include <memory>
#include <utility>

using namespace modQODBC;

namespace qdb {

namespace {

constexpr char kNerix[] = "Nerix";

// The run stops when its control says so (a cancel, a call given up on) or
// its progress does (a front end's own stop, a test's).
bool StopAsked(RebuildProgress& progress) {
    const RunControl* control = RunControl::Current();
    return (control && control->StopRequested()) || progress.stopRequested();
}

} // namespace

RebuildRun::RebuildRun(SettingsStore& settings, ErrorReporter& reporter, RebuildProgress& progress,
                       std::string currentSystem, std::string keyDatabaseDir, bool utilizaNerix)
    : UtilizaNerix(utilizaNerix), settings_(settings), reporter_(reporter), progress_(progress),
      currentSystem_(std::move(currentSystem)), keyDatabaseDir_(std::move(keyDatabaseDir)),
      ownStore_(MakeKeyStore(settings_, keyDatabaseDir_)), store_(ownStore_.get()),
      rows_(std::make_unique<KeyRows>()), fetch_(&ODBCFetch) {}

// The sessions close themselves, the key database's rolling back; the extra
// source connections' threads end first.
RebuildRun::~RebuildRun() = default;

bool RebuildRun::ConnectedToMDB() const { return store_ && store_->IsConnected(); }

void RebuildRun::ExecutaAtualizacao() {
    progress_.setTitle("Processando Primary Keys do sistema " + currentSystem_);
    progress_.setMessage(ConnectingToKeyDatabase(store_->Name()));
    // Nothing is touched for a system whose key table another system's rebuild
    // also writes: each would replace the other's.
    if (const auto sharing = SystemsSharingKeyTable(settings_, currentSystem_);
        sharing.size() > 1) {
        reporter_.ReportError(SharedKeyTableRefusal(sharing));
    } else if (ConectaComMDB()) {
        progress_.setProgress(3);
        progress_.setMessage("Conectando com o Banco de Dados origem (" + currentSystem_ + ") ...");
        progress_.processEvents();
        if (!ConectaComOrigem()) {
            DesconectaMDB();
        } else {
            progress_.setProgress(6);
            progress_.setMessage("Criando a tabela " + currentSystem_ + "PK");
            progress_.processEvents();
            if (CriaTabelaPK()) {
                progress_.setProgress(10);
                progress_.setMessage("");
                progress_.processEvents();
                ProcessaPKs();
                if (sucesso_ && GravaPKConnectString())
                    progress_.showSuccess("Atualização efetuada!");
            }
            progress_.processEvents();
            DesconectaOrigem();
            DesconectaMDB();
        }
    }
    progress_.setProgress(100);
    progress_.processEvents();
    progress_.setMessage("");
}

bool RebuildRun::GravaPKConnectString() {
    // The key table is committed by now: a settings file another program keeps
    // locked, or a stop while waiting for it, must not hang or hide that.
    try {
        settings_.SaveSetting(currentSystem_, "Connect", "PK Connect String",
                              store_->PKConnectString(), [this] { return StopAsked(progress_); });
        return true;
    } catch (const SettingsError& error) {
        sucesso_ = false;
        reporter_.ReportError("A tabela " + TabelaPK_ + " foi substituída no " +
                              KeyDatabaseName(kKeyDatabaseFileName) +
                              ", mas não foi possível gravar a PK Connect String do sistema " +
                              currentSystem_ + "\n" + error.what());
        return false;
    }
}

bool RebuildRun::ConectaComMDB() {
    files::reachSeam("keydb.connect");
    // A stop that came first begins no wait for a file another program holds:
    // only a call in progress can be cancelled.
    if (StopRequested())
        return false;
    const KeyDatabaseCalls keyDatabase;
    const KeyStore::Connected connected = store_->Connect();
    if (connected.dataSourceFailed) {
        // The box keeps its text; the log and the terminal also get the installer's reason.
        reporter_.ReportErrorWithDetail(
            CantConnectToKeyDatabase(
                std::string("Não foi possível criar DSN temporário para acessar ") +
                kKeyDatabaseFileName),
            connected.reason);
        return false;
    }
    for (const std::string& notice : connected.notices)
        progress_.showNotice(notice);
    if (connected.ok)
        return true;
    erroODBC_.text = connected.reason;
    reporter_.ReportError(CantConnectToKeyDatabase(connected.reason, store_->Name()));
    return false;
}

bool RebuildRun::ConectaComOrigem() {
    std::string connectString =
        settings_.GetSetting(currentSystem_, "Connect", "Connect String", "");
    bool opened = origem_.Open(connectString, erroODBC_);
    if (opened) {
        sourceDriver_ = IdentifyDriver(origem_.Connection());
        // Names in another character set could neither be written to the key
        // table nor be looked up again: connected anew to give them in UTF-8.
        if (auto utf8 =
                Utf8NamesConnectString(origem_.Connection(), connectString, sourceDriver_)) {
            connectString = std::move(*utf8);
            opened = origem_.Open(connectString, erroODBC_);
        }
    }
    if (opened) {
        sourceDbms_ = DbmsName(origem_.Connection());
        sourceConnectString_ = connectString; // the catalogue connections' too
        return true;
    }
    reporter_.ReportError("Não foi possível conectar com o sistema Origem\n" +
                          WithoutSecrets(erroODBC_.text, connectString));
    return false;
}

void RebuildRun::DesconectaMDB() {
    // A failed replacement may leave the connection in any state: the next
    // run must not start from it.
    if (store_ != ownStore_.get() && !replaceFailed_)
        return;
    const KeyDatabaseCalls keyDatabase;
    store_->Disconnect();
}

void RebuildRun::DesconectaOrigem() {
    dictionaryReader_.reset();
    perTableReader_.reset();
    keyReader_.reset();
    origem_.Close();
}

bool RebuildRun::CriaTabelaPK() {
    TabelaPK_ = KeyTableName(currentSystem_);
    rows_->Clear();
    // The name goes into DDL as it stands: anything but a plain identifier
    // could drop or create another table, so nothing is sent for it.
    if (!IsPlainIdentifier(TabelaPK_)) {
        reporter_.ReportError(CantCreateKeyTable(TabelaPK_, kKeyTableNameNotValid));
        return false;
    }
    // The table itself is made with its rows, once every key has been read.
    return true;
}

std::vector<KeyTableRow> RebuildRun::KeyRowsRead() const {
    std::vector<KeyTableRow> rows;
    rows.reserve(rows_->Count());
    for (const KeyTableRow& row : *rows_)
        rows.push_back(row);
    return rows;
}

bool RebuildRun::StopRequested() {
    if (!interrompido_ && StopAsked(progress_))
        interrompido_ = true;
    return interrompido_;
}

void RebuildRun::ProcessaPKs() {
    // The rows of both passes replace the key table together, or not at all.
    if (!ReadAllPasses() || !GravaTabelaPK())
        return;
    keyTableReplaced_ = true;
    sucesso_ = true;
    progress_.setProgress(100);
    progress_.processEvents();
}

bool RebuildRun::ReadSourceKeys() {
    progress_.setTitle("Processando Primary Keys do sistema " + currentSystem_);
    progress_.setMessage("Conectando com o Banco de Dados origem (" + currentSystem_ + ") ...");
    progress_.processEvents();
    TabelaPK_ = KeyTableName(currentSystem_);
    rows_->Clear();
    bool read = false;
    if (ConectaComOrigem()) {
        progress_.setProgress(10);
        progress_.setMessage("");
        progress_.processEvents();
        read = ReadAllPasses();
        DesconectaOrigem();
    }
    progress_.setProgress(100);
    progress_.processEvents();
    progress_.setMessage("");
    return read;
}

bool RebuildRun::ReadAllPasses() {
    const SystemRunSettings system = ReadSystemRunSettings(settings_, currentSystem_);
    if (!RunPass(system.tableQualifier, system.tableOwner))
        return false;
    progress_.setProgress(100);
    progress_.processEvents();
    if (UtilizaNerix) {
        progress_.setTitle("Processando Primary Keys do sistema Nerix");
        const SystemRunSettings nerix = ReadSystemRunSettings(settings_, kNerix);
        if (!RunPass(nerix.tableQualifier, nerix.tableOwner))
            return false;
    }
    return true;
}

bool RebuildRun::RunPass(const std::string& qualifier, const std::string& owner) {
    if (StopRequested() || !ObtemTabelasOrigem(qualifier, owner))
        return false;
    files::reachSeam("pass.listed");
    for (const RepeatedTable& table : FindRepeatedTables(TabelasOrigem_))
        progress_.showNotice(RepeatedTableNotice(table));
    PassKeyReader* const reader = BeginKeyReading();
    if (!reader)
        return false;
    if (const auto sizes = reader->RowSizes())
        rows_->Reserve(*sizes);
    // However the pass ends (a failure, a stop, a settings store failure), the
    // reading stops before the run's connection is used again and before the
    // listing changes.
    struct FinishReading {
        PassKeyReader* reader;
        ~FinishReading() { reader->Finish(); }
    } finishReading{reader};
    // The tables are taken, shown and kept in listing order, however they were read.
    for (std::int32_t i = 1; i <= NumTabelas_; ++i) {
        if (StopRequested())
            return false;
        progress_.setProgress(TableProgress(i, NumTabelas_));
        const std::string t(TabelasOrigem_[static_cast<std::size_t>(i - 1)].name);
        progress_.setMessage("Obtendo Primary Keys da Tabela " + t);
        progress_.processEvents();
        files::reachSeam("keys.table");
        ShowReaderNotices(*reader);
        if (!KeepTableKeys(t, TakeTableKeys(*reader, static_cast<std::size_t>(i - 1))))
            return false;
    }
    reader->Finish();
    ShowReaderNotices(*reader);
    return true;
}

} // namespace qdb
