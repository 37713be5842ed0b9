// The reading of the keys: how a pass reads them (the engine's dictionary, or
// per table with a fallback to it), one table's key (SQLPrimaryKeys, put in key
// order), and the keeping of its rows for the key table's replacement.
#include "rebuild/run/RebuildRun.h"

#include "core/ConnectString.h"
#include "core/ErrorReporter.h"
#include "core/Text.h"
#include "keydb/KeyRows.h"
#include "odbc/modQODBC.h"
#include "rebuild/read/ColumnSight.h"
#include "rebuild/read/DictionaryKeyReader.h"
#include "rebuild/read/KeyOrder.h"
#include "rebuild/read/ParallelKeyReader.h"
#include "rebuild/read/PerTableKeyReader.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RunMessages.h"

#include <unistr.h>

#include <cstdint>
#include <memory>
#include <utility>

using namespace modQODBC;

namespace qdb {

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
                // A true key has no index name here; one named is a UNIQUE constraint.
                if (TakesUniqueConstraintsForKey(sourceDriver_) && !keyName.empty())
                    key.clear();
                const std::vector<std::string> columns = KeyColumnsInKeyOrder(
                    hStmtOrigem, table, std::move(key), keyName, sourceDriver_, keys.notice);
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
            if (!ODBCGetText(hStmtOrigem, 4, column.campo, isNull, keys.error) ||
                !ODBCGetShort(hStmtOrigem, 5, column.ordem, isNull, keys.error))
                break;
            // PK_NAME only tells two same-column indexes apart: not having it is no failure.
            ODBCGetText(hStmtOrigem, 6, keyName, isNull, ignored);
            key.push_back(std::move(column));
        }
    }
    ODBCCloseStmt(hStmtOrigem, ignored);
    // SQLite's driver cannot describe a virtual table whose module it lacks
    // (zipfile, fts5...); such a table has no key, as the dictionary read finds.
    if (!keys.read && KnownKeyDictionary(sourceDbms_) == KeyDictionary::SQLite &&
        keys.error.find("no such module: ") != std::string::npos) {
        keys.error.clear();
        keys.read = true;
    }
    return keys;
}

namespace {
// Why a name the source gave cannot go into the key table; empty when it can.
std::string NotUtf8(const std::string& table, const std::vector<KeyTableRow>& rows) {
    const auto valid = [](const std::string& name) {
        return u8_check(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()) == nullptr;
    };
    const std::string why = " não é texto UTF-8: o driver do Banco de Dados origem o deu em outro "
                            "conjunto de caracteres, e a tabela de Primary Keys guarda os nomes "
                            "em UTF-8.";
    if (!valid(table))
        return "O nome da tabela" + why;
    for (const KeyTableRow& row : rows)
        if (!valid(row.campo))
            return "O nome da coluna " + EscapeControls(row.campo) + why;
    return "";
}
} // namespace

bool RebuildRun::KeepTableKeys(const std::string& sTabela, TableKeys keys) {
    // Whatever the driver answered for it, a name the key table cannot hold
    // (nor a reader look up) fails the run, whichever way the keys were read.
    if (const std::string notUtf8 = NotUtf8(sTabela, keys.rows); !notUtf8.empty()) {
        erroODBC_ = {notUtf8, "", 0};
        reporter_.ReportError(CantReadTableKeys(EscapeControls(sTabela), currentSystem_, notUtf8));
        return false;
    }
    // A driver's diagnostic may quote the connect string, password and all.
    if (keys.read) {
        if (!keys.notice.empty())
            progress_.showNotice(WithoutSecrets(keys.notice, sourceConnectString_));
        for (const KeyTableRow& row : keys.rows)
            rows_->Add(row.tabela, row.campo, row.ordem);
        return true;
    }
    erroODBC_ = {WithoutSecrets(keys.error, sourceConnectString_), "", 0};
    reporter_.ReportError(CantReadTableKeys(sTabela, currentSystem_, erroODBC_.text));
    return false;
}

namespace {
// A driver's diagnostic on one line's end: psqlodbc ends its own with a line feed.
std::string WithoutTrailingBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace

PassKeyReader* RebuildRun::BeginKeyReading() {
    const KeyDictionary engine = KnownKeyDictionary(sourceDbms_);
    const bool dictionary =
        !dictionaryFailed_ &&
        (catalogMethod_ == CatalogMethod::Dictionary ||
         (catalogMethod_ == CatalogMethod::Auto && engine != KeyDictionary::None));
    if (dictionary) {
        const std::string failure =
            "Não foi possível obter as Primary Keys do sistema " + currentSystem_ + "\n\n";
        if (engine == KeyDictionary::None) {
            reporter_.ReportError(failure + "O dicionário do Banco de Dados origem (" +
                                  (sourceDbms_.empty() ? "?" : sourceDbms_) +
                                  ") não é conhecido: use o método de catálogo auto ou per-table.");
            return nullptr;
        }
        if (!dictionaryReader_)
            dictionaryReader_ = std::make_unique<DictionaryKeyReader>(origem_, engine, fetch_);
        std::string error;
        if (dictionaryReader_->Begin(TabelasOrigem_, error))
            return dictionaryReader_.get();
        erroODBC_ = {WithoutTrailingBreaks(WithoutSecrets(error, sourceConnectString_)), {}, 0};
        if (catalogMethod_ == CatalogMethod::Dictionary) {
            reporter_.ReportError(failure + erroODBC_.text);
            return nullptr;
        }
        // Privileges, an old server: the keys can still be read table by table.
        dictionaryFailed_ = true;
        dictionaryReader_.reset();
        progress_.showNotice("As Primary Keys não puderam ser lidas do dicionário do Banco de "
                             "Dados origem; são lidas tabela a tabela.\n" +
                             erroODBC_.text);
    }
    // Several connections read ahead; the tables are still taken in listing order.
    ParallelKeyReader* parallel = nullptr;
    if (catalogConnections_ > 1 && NumTabelas_ > 1) {
        if (!keyReader_)
            keyReader_ = std::make_unique<ParallelKeyReader>(
                origem_, sourceConnectString_, catalogConnections_,
                [this](modQODBC::Session& source, const SourceTable& table) {
                    return ReadTableKeys(source, table);
                });
        parallel = keyReader_.get();
    }
    perTableReader_ = std::make_unique<PerTableKeyReader>(
        origem_,
        [this](modQODBC::Session& source, const SourceTable& table) {
            return ReadTableKeys(source, table);
        },
        parallel, TakesPkeyNamedIndexForKey(sourceDriver_), engine == KeyDictionary::MariaDB);
    std::string error;
    if (!perTableReader_->Begin(TabelasOrigem_, error)) {
        erroODBC_ = {WithoutTrailingBreaks(WithoutSecrets(error, sourceConnectString_)), {}, 0};
        reporter_.ReportError("Não foi possível obter as Primary Keys do sistema " +
                              currentSystem_ + "\n\n" + erroODBC_.text);
        return nullptr;
    }
    return perTableReader_.get();
}

RebuildRun::TableKeys RebuildRun::TakeTableKeys(PassKeyReader& reader, std::size_t i) {
    TableKeys keys = reader.Take(i);
    if (!keys.partlySeen || catalogMethod_ != CatalogMethod::Auto)
        return keys;
    const SourceTable table = TabelasOrigem_[i];
    progress_.showNotice("A Primary Key da tabela " + table.name +
                         " não pôde ser lida do dicionário do Banco de Dados origem (o usuário "
                         "não vê todas as colunas da tabela); é lida tabela a tabela.");
    keys = ReadTableKeys(origem_, table);
    std::optional<std::vector<std::string>> primary;
    if (keys.read && !ReadShownPrimaryIndex(origem_.Statement(), table, primary, keys.error))
        keys.read = false;
    KeepOnlyWholeKey(keys, primary);
    return keys;
}

void RebuildRun::ShowReaderNotices(PassKeyReader& reader) {
    for (const std::string& notice : reader.TakeNotices())
        progress_.showNotice(WithoutSecrets(notice, sourceConnectString_));
}

} // namespace qdb
