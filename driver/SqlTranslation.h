// Translation of the Access SQL that the family sends into SQLite's: CREATE
// TABLE with Access's types and refusals, index names that belong to their
// table, one statement per call.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qdb::driver {

enum class StatementKind { Select, Insert, Update, Delete, CreateTable, CreateIndex, DropTable, DropIndex };

struct Translation {
    StatementKind kind;
    std::string sql; // SQLite text; a passed-through statement keeps the caller's text
    // What a CREATE or DROP acts on, so that SQLite's refusal of it is
    // explained from the catalogue (SqliteErrors), not from SQLite's words.
    std::string table{};
    std::string index{};                // the stored name
    std::vector<std::string> columns{}; // of CREATE INDEX
};

// Throws OdbcError (42000 and friends) for what the key database does not take.
Translation translateStatement(const std::string& sql);

// SQLite keeps index names per database, Access per table: an index is stored
// as "<table>.<name>" ("." cannot be part of an Access name).
std::string storedIndexName(const std::string& table, const std::string& index);
// The Access name of a stored index of that table.
std::string accessIndexName(const std::string& table, const std::string& stored);

// What a failed CHECK constraint of a translated table means, from its name.
struct CheckMeaning {
    std::string sqlstate;
    std::string message;
};
std::optional<CheckMeaning> explainCheckConstraint(const std::string& constraintName);

// "name" with inner quotes doubled.
std::string quoteIdentifier(const std::string& name);

} // namespace qdb::driver
