// The rebuild run: connections, key table creation, table discovery and key
// extraction, in the order the progress window shows them.
#include "rebuild/RebuildRun.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabase.h"
#include "odbc/modQODBC.h"
#include "rebuild/DriverIdentity.h"
#include "rebuild/KeyOrder.h"
#include "rebuild/ParallelKeyReader.h"
#include "rebuild/RebuildProgress.h"
#include "rebuild/RepeatedTables.h"

#include <unicase.h>
#include <unictype.h>
#include <unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

using namespace modQODBC;

namespace qdb {

namespace {

constexpr char kNerix[] = "Nerix";

// The values of the connect string's password keywords: a driver's diagnostic
// may echo them, and they must never reach a message or the error log.
std::vector<std::string> SecretsOf(const std::string& connectString) {
    std::vector<std::string> secrets;
    std::size_t at = 0;
    while (at < connectString.size()) {
        const std::size_t eq = connectString.find('=', at);
        if (eq == std::string::npos)
            break;
        const std::string key = TrimSpaces(connectString.substr(at, eq - at));
        std::size_t end;
        std::string value;
        if (eq + 1 < connectString.size() && connectString[eq + 1] == '{') {
            // A braced value may hold ";": it ends at the closing brace.
            end = connectString.find('}', eq + 2);
            end = end == std::string::npos ? connectString.size() : end + 1;
            value = connectString.substr(eq + 1, end - eq - 1);
            end = connectString.find(';', end);
        } else {
            end = connectString.find(';', eq + 1);
            value = connectString.substr(
                eq + 1, (end == std::string::npos ? connectString.size() : end) - eq - 1);
        }
        if ((SameName(key, "PWD") || SameName(key, "PASSWORD")) && !TrimSpaces(value).empty()) {
            secrets.push_back(value);
            if (TrimSpaces(value) != value)
                secrets.push_back(TrimSpaces(value)); // drivers may echo it trimmed
            if (value.size() > 2 && value.front() == '{' && value.back() == '}')
                secrets.push_back(value.substr(1, value.size() - 2));
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return secrets;
}

std::string Masked(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 4))
            text.replace(at, secret.size(), "****");
    return text;
}

// Unicode upper case with the full mappings ("ß" gives "SS"), whatever the
// process's locale.
std::string UpperCase(const std::string& text) {
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> upper(
        u8_toupper(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), nullptr,
                   nullptr, nullptr, &length),
        &std::free);
    if (!upper)
        throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(upper.get()), length);
}

} // namespace

RebuildRun::RebuildRun(SettingsStore& settings, ErrorReporter& reporter, RebuildProgress& progress,
                       std::string currentSystem, std::string keyDatabaseDir, bool utilizaNerix)
    : UtilizaNerix(utilizaNerix), settings_(settings), reporter_(reporter), progress_(progress),
      currentSystem_(std::move(currentSystem)), keyDatabaseDir_(std::move(keyDatabaseDir)),
      fetch_(&ODBCFetch) {}

// The sessions close themselves, the key database's rolling back; the extra
// source connections' threads end first.
RebuildRun::~RebuildRun() = default;

std::string RebuildRun::PKConnectString(const std::string& keyDatabaseDir) {
    return "DSN=VADIDIZU;DEFAULTDIR=" + ConnectStringValue(keyDatabaseDir) +
           ";DBQ=" + ConnectStringValue(keyDatabaseDir + kKeyDatabaseFileName);
}

std::string RebuildRun::KeyTableName(const std::string& system) {
    std::string name = UpperCase(system);
    std::erase(name, ' ');
    return name + "PK";
}

bool RebuildRun::IsPlainIdentifier(const std::string& name) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::uint8_t* const end = text + name.size();
    if (name.empty() || u8_check(text, name.size()) != nullptr)
        return false; // empty, or not valid UTF-8
    for (const std::uint8_t* at = text; at < end;) {
        ucs4_t c = 0;
        const bool first = at == text;
        at += u8_mbtouc_unsafe(&c, at, static_cast<std::size_t>(end - at));
        const bool digit = c >= '0' && c <= '9';
        if (digit && first)
            return false;
        if (!digit && c != '_' && !uc_is_general_category(c, UC_LETTER))
            return false;
    }
    return true;
}

std::string RebuildRun::WithoutSecrets(const std::string& text, const std::string& connectString) {
    return Masked(text, SecretsOf(connectString));
}

int RebuildRun::TableProgress(long long i, long long n) {
    if (n <= 0)
        return 10;
    const long long numerator = 10 * n + (i - 1) * 90;
    long long value = numerator / n;
    const long long twiceRemainder = 2 * (numerator % n);
    if (twiceRemainder > n || (twiceRemainder == n && value % 2 != 0))
        ++value;
    return value > 99 ? 99 : static_cast<int>(value);
}

void RebuildRun::ExecutaAtualizacao() {
    progress_.setTitle("Processando Primary Keys do sistema " + currentSystem_);
    progress_.setMessage(std::string("Conectando com o ") + kKeyDatabaseFileName + " ...");
    if (ConectaComMDB()) {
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
                if (Sucesso) {
                    settings_.SaveSetting(currentSystem_, "Connect", "PK Connect String",
                                          PKConnectString(keyDatabaseDir_));
                    progress_.showSuccess("Atualização efetuada!");
                }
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

bool RebuildRun::ConectaComMDB() {
    // Registered only when missing or different, and never removed on a failure
    // here: every system's "PK Connect String" reaches its key table through it.
    const KeyDataSourceOutcome dataSource = EnsureKeyDataSource(keyDatabaseDir_);
    if (!dataSource.ok) {
        // The box keeps its text; the log and the terminal also get the installer's reason.
        reporter_.ReportErrorWithDetail(
            std::string("Não foi possível conectar com o ") + kKeyDatabaseFileName +
                "\nNão foi possível criar DSN temporário para acessar " + kKeyDatabaseFileName,
            dataSource.reason);
        return false;
    }
    if (dataSource.onlyForThisUser)
        progress_.showNotice(
            "O DSN VADIDIZU foi registrado como DSN de usuário: somente os programas deste "
            "usuário o encontram (o DSN do sistema não pôde ser gravado: " +
            TidyReportText(dataSource.reason) + ")");
    // Through the data source, with its file named as the PK Connect String
    // names it: a user's own "VADIDIZU" that could not be put right must not
    // take the key table.
    if (mdb_.Open(PKConnectString(keyDatabaseDir_), ErroODBC))
        return true;
    reporter_.ReportError(std::string("Não foi possível conectar com o ") + kKeyDatabaseFileName +
                          "\n" + ErroODBC);
    return false;
}

bool RebuildRun::ConectaComOrigem() {
    const std::string connectString =
        settings_.GetSetting(currentSystem_, "Connect", "Connect String", "");
    if (origem_.Open(connectString, ErroODBC)) {
        keySeqIsColumnPosition_ = NumbersKeyByColumnPosition(IdentifyDriver(origem_.Connection()));
        sourceConnectString_ = connectString;
        return true;
    }
    reporter_.ReportError("Não foi possível conectar com o sistema Origem\n" +
                          WithoutSecrets(ErroODBC, connectString));
    return false;
}

void RebuildRun::DesconectaMDB() { mdb_.Close(); }

void RebuildRun::DesconectaOrigem() {
    keyReader_.reset();
    origem_.Close();
}

bool RebuildRun::CriaTabelaPK() {
    TabelaPK_ = KeyTableName(currentSystem_);
    rows_.Clear();
    // The name goes into DDL as it stands: anything but a plain identifier
    // could drop or create another table, so nothing is sent for it.
    if (!IsPlainIdentifier(TabelaPK_)) {
        reporter_.ReportError("Não foi possível criar a tabela " + TabelaPK_ +
                              " no Sorvil.mdb\nO nome da tabela não é válido: use somente "
                              "letras, dígitos e \"_\", sem começar por um dígito.");
        return false;
    }
    // The table itself is made with its rows, once every key has been read.
    return true;
}

bool RebuildRun::ExecuteOnMDB(const std::string& statement) {
    bool moreData = false;
    const bool done = ODBCExecDirect(mdb_.Statement(), statement, ErroODBC, moreData);
    ODBCCloseStmt(mdb_.Statement(), ErroIgnorado);
    return done;
}

bool RebuildRun::GravaTabelaPK() {
    // Another run's replacement holds the key database's write lock for a
    // moment; the driver waits for it, and past its timeout the run says so and
    // waits again rather than fail.
    constexpr int kAttempts = 30;
    for (int attempt = 1;; ++attempt) {
        if (StopRequested())
            return false;
        const std::string createFailure =
            "Não foi possível criar a tabela " + TabelaPK_ + " no Sorvil.mdb\n";
        std::string failure;
        if (!mdb_.BeginTransaction(ErroODBC)) {
            failure = createFailure + ErroODBC;
        } else {
            ExecuteOnMDB("DROP TABLE " + TabelaPK_); // none there yet is no error
            if (!ExecuteOnMDB("CREATE TABLE " + TabelaPK_ + " (" + " TABELA CHAR(40) NOT NULL ," +
                              " CAMPO  CHAR(50) NOT NULL ," + " ORDEM  SHORT NOT NULL)")) {
                failure = createFailure + ErroODBC;
            } else {
                ExecuteOnMDB("CREATE INDEX TabelaIDX ON " + TabelaPK_ + "(TABELA,ORDEM)");
                failure = InsertRows();
                if (failure.empty() && !mdb_.Commit(ErroODBC))
                    failure = createFailure + ErroODBC;
            }
        }
        if (failure.empty())
            return true;
        mdb_.Rollback();
        const bool busy = ErroODBC.find("TIMEOUT - ") != std::string::npos;
        if (!busy || attempt == kAttempts) {
            reporter_.ReportError(failure);
            return false;
        }
        progress_.setMessage(std::string("Aguardando o ") + kKeyDatabaseFileName +
                             ", em uso por outro programa ...");
        progress_.processEvents();
    }
}

std::string RebuildRun::InsertRows() {
    if (rows_.Count() == 0)
        return "";
    // One prepared insert: the statement is compiled once, not once a row.
    // The names come from ODBCGetText, at most 2,047 bytes: the buffers hold
    // any of them whole.
    const SQLHSTMT stmt = mdb_.Statement();
    std::array<char, 2048> tabela{}, campo{};
    SQLLEN tabelaLength = 0, campoLength = 0;
    std::int16_t ordem = 0;
    std::string_view failedTable = rows_.begin()->tabela;
    bool done = ODBCPrepare(stmt, "INSERT INTO " + TabelaPK_ + " VALUES (?, ?, ?)", ErroODBC) &&
                ODBCBindText(stmt, 1, tabela.data(), tabela.size(), &tabelaLength, 40, ErroODBC) &&
                ODBCBindText(stmt, 2, campo.data(), campo.size(), &campoLength, 50, ErroODBC) &&
                ODBCBindShort(stmt, 3, &ordem, ErroODBC);
    for (auto row = rows_.begin(); done && row != rows_.end(); ++row) {
        failedTable = row->tabela;
        tabelaLength = static_cast<SQLLEN>(row->tabela.copy(tabela.data(), tabela.size()));
        campoLength = static_cast<SQLLEN>(row->campo.copy(campo.data(), campo.size()));
        ordem = row->ordem;
        done = ODBCExecute(stmt, ErroODBC);
    }
    ODBCCloseStmt(stmt, ErroIgnorado);
    ODBCResetParams(stmt, ErroIgnorado);
    if (done)
        return "";
    return "Não foi possível obter as Primary Keys da tabela " + std::string(failedTable) +
           " do sistema" + currentSystem_ + "\n\n" + ErroODBC;
}

std::vector<KeyTableRow> RebuildRun::KeyRowsRead() const {
    std::vector<KeyTableRow> rows;
    rows.reserve(rows_.Count());
    for (const KeyRows::Row& row : rows_)
        rows.push_back({std::string(row.tabela), std::string(row.campo), row.ordem});
    return rows;
}

bool RebuildRun::StopRequested() {
    if (!Interrompido && progress_.stopRequested())
        Interrompido = true;
    return Interrompido;
}

void RebuildRun::ProcessaPKs() {
    // The rows of both passes replace the key table together, or not at all.
    if (!ReadAllPasses() || !GravaTabelaPK())
        return;
    Sucesso = true;
    progress_.setProgress(100);
    progress_.processEvents();
}

bool RebuildRun::ReadSourceKeys() {
    progress_.setTitle("Processando Primary Keys do sistema " + currentSystem_);
    progress_.setMessage("Conectando com o Banco de Dados origem (" + currentSystem_ + ") ...");
    progress_.processEvents();
    TabelaPK_ = KeyTableName(currentSystem_);
    rows_.Clear();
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
    const std::string qualifier =
        settings_.GetSetting(currentSystem_, "Connect", "Table Qualifier", "");
    const std::string owner = settings_.GetSetting(currentSystem_, "Connect", "Table Owner", "");
    if (!RunPass(qualifier, owner))
        return false;
    progress_.setProgress(100);
    progress_.processEvents();
    if (UtilizaNerix) {
        progress_.setTitle("Processando Primary Keys do sistema Nerix");
        const std::string nerixQualifier =
            settings_.GetSetting(kNerix, "Connect", "Table Qualifier", "");
        const std::string nerixOwner = settings_.GetSetting(kNerix, "Connect", "Table Owner", "");
        if (!RunPass(nerixQualifier, nerixOwner))
            return false;
    }
    return true;
}

RebuildRun::SourceTable RebuildRun::SourceTableAt(std::int32_t i) const {
    // Each table's key is looked up where the listing found it: a setting
    // may be a pattern, or spelled in another case, that the listing
    // matches but the key lookup does not; and an empty one lists every
    // schema, not only the connection's search path.
    const SourceListing::Table table = TabelasOrigem_[static_cast<std::size_t>(i - 1)];
    return {std::string(table.name), std::string(table.qualifier), std::string(table.owner)};
}

bool RebuildRun::RunPass(const std::string& qualifier, const std::string& owner) {
    if (StopRequested() || !ObtemTabelasOrigem(qualifier, owner))
        return false;
    for (const RepeatedTable& table : FindRepeatedTables(TabelasOrigem_))
        progress_.showNotice(RepeatedTableNotice(table));
    // Several connections read ahead; the tables are still taken, shown and
    // kept in listing order here, as one connection reads them.
    ParallelKeyReader* reader = nullptr;
    if (catalogConnections_ > 1 && NumTabelas_ > 1) {
        if (!keyReader_)
            keyReader_ = std::make_unique<ParallelKeyReader>(
                origem_, sourceConnectString_, catalogConnections_,
                [this](modQODBC::Session& source, const SourceTable& table) {
                    return ReadTableKeys(source, table);
                });
        reader = keyReader_.get();
    }
    // However the pass ends (a failure, a stop, a settings store failure, a
    // thread that could not start), the reading threads stop before the run's
    // connection is used again and before the listing changes.
    struct FinishReading {
        ParallelKeyReader* reader;
        ~FinishReading() {
            if (reader)
                reader->Finish();
        }
    } finishReading{reader};
    if (reader)
        reader->Start(TabelasOrigem_);
    for (std::int32_t i = 1; i <= NumTabelas_; ++i) {
        if (StopRequested())
            return false;
        progress_.setProgress(TableProgress(i, NumTabelas_));
        const std::string t(TabelasOrigem_[static_cast<std::size_t>(i - 1)].name);
        progress_.setMessage("Obtendo Primary Keys da Tabela " + t);
        progress_.processEvents();
        if (!reader) {
            const SourceTable table = SourceTableAt(i);
            if (!ObtemPKs(table.name, table.qualifier, table.owner))
                return false;
            continue;
        }
        TellRefusedConnections(*reader);
        if (!KeepTableKeys(t, reader->Take(static_cast<std::size_t>(i - 1))))
            return false;
    }
    if (reader) {
        reader->Finish();
        TellRefusedConnections(*reader);
    }
    return true;
}

void RebuildRun::TellRefusedConnections(ParallelKeyReader& reader) {
    if (const auto refusal = reader.TakeRefusal())
        progress_.showNotice("O Banco de Dados origem aceitou " + std::to_string(refusal->opened) +
                             " das " + std::to_string(refusal->asked) +
                             " conexões pedidas; as Primary Keys são lidas com " +
                             std::to_string(refusal->opened) + ".");
}

bool RebuildRun::ObtemTabelasOrigem(const std::string& pTableQualifier,
                                    const std::string& pTableOwner) {
    NumTabelas_ = 0;
    TabelasOrigem_.Clear();
    ErroODBC.clear(); // what is left here is this listing's own diagnostic
    const SQLHSTMT hStmtOrigem = origem_.Statement();
    bool result = false;
    if (ODBCTables(hStmtOrigem, pTableQualifier, pTableOwner, "", "TABLE", ErroODBC)) {
        for (;;) {
            const std::int16_t fetched = fetch_(hStmtOrigem, ErroIgnorado);
            if (fetched != 1) {
                // A failed fetch is a failed listing: going on with part of the
                // tables would store an incomplete key table as a success.
                result = fetched == 0 && NumTabelas_ >= 1;
                break;
            }
            std::string qualifier, owner, name;
            bool isNull = false;
            // Columns in ascending order, as SQLGetData wants them.
            if (!ODBCGetText(hStmtOrigem, 1, qualifier, isNull, ErroODBC) ||
                !ODBCGetText(hStmtOrigem, 2, owner, isNull, ErroODBC))
                continue;
            if (!ODBCGetText(hStmtOrigem, 3, name, isNull, ErroODBC))
                continue;
            ++NumTabelas_;
            TabelasOrigem_.Add(name, qualifier, owner);
        }
    }
    if (!result) {
        // The box keeps its one line; the driver's reason goes below it in the
        // log and on the command line.
        reporter_.ReportErrorWithDetail("Não foi possível obter as tabelas do sistema " +
                                            currentSystem_,
                                        WithoutSecrets(ErroODBC, sourceConnectString_));
    }
    ODBCCloseStmt(hStmtOrigem, ErroIgnorado);
    return result;
}

bool RebuildRun::ObtemPKs(const std::string& sTabela, const std::string& sTableQualifier,
                          const std::string& sTableOwner) {
    return KeepTableKeys(sTabela, ReadTableKeys(origem_, {sTabela, sTableQualifier, sTableOwner}));
}

RebuildRun::TableKeys RebuildRun::ReadTableKeys(Session& source, const SourceTable& table) const {
    // Error texts of its own: several threads may read at once.
    std::string ignored;
    TableKeys keys;
    const SQLHSTMT hStmtOrigem = source.Statement();
    ODBCCloseStmt(hStmtOrigem, ignored);
    if (ODBCPrimaryKeys(hStmtOrigem, table.qualifier, table.owner, table.name, keys.error)) {
        std::vector<KeyColumn> key;
        std::string keyName;
        for (;;) {
            // The fetch's diagnostic goes into the message when it fails: a key
            // list cut short must not pass for the whole key.
            const std::int16_t fetched = fetch_(hStmtOrigem, keys.error);
            if (fetched == 0) {
                ODBCCloseStmt(hStmtOrigem, ignored);
                const std::vector<std::string> columns = KeyColumnsInKeyOrder(
                    hStmtOrigem, {table.qualifier, table.owner, table.name}, std::move(key),
                    keyName, keySeqIsColumnPosition_, keys.notice);
                // ORDEM is the column's place in the key, 1..n.
                for (std::size_t i = 0; i < columns.size(); ++i)
                    keys.rows.push_back({table.name, columns[i], static_cast<std::int16_t>(i + 1)});
                keys.read = true;
                return keys;
            }
            if (fetched != 1)
                break;
            KeyColumn column;
            bool isNull = false;
            if (!ODBCGetText(hStmtOrigem, 4, column.name, isNull, keys.error) ||
                !ODBCGetShort(hStmtOrigem, 5, column.keySeq, isNull, keys.error))
                break;
            // PK_NAME only tells two same-column indexes apart: not having it is no failure.
            ODBCGetText(hStmtOrigem, 6, keyName, isNull, ignored);
            key.push_back(std::move(column));
        }
    }
    ODBCCloseStmt(hStmtOrigem, ignored);
    return keys;
}

bool RebuildRun::KeepTableKeys(const std::string& sTabela, TableKeys keys) {
    if (keys.read) {
        if (!keys.notice.empty())
            progress_.showNotice(keys.notice);
        for (const KeyRow& row : keys.rows)
            rows_.Add(row.tabela, row.campo, row.ordem);
        return true;
    }
    ErroODBC = std::move(keys.error);
    reporter_.ReportError("Não foi possível obter as Primary Keys da tabela " + sTabela +
                          " do sistema" + currentSystem_ + "\n\n" + ErroODBC);
    return false;
}

} // namespace qdb
