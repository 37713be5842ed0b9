// Small text helpers shared by every layer: trimming, the settings store's
// case folding, UTF-8-safe cutting, and the XDG base folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qdb {

// Without spaces at either end (the rule of the settings' callers).
std::string TrimSpaces(const std::string& text);
// Without spaces and tabs at either end (the settings file's own rule).
std::string TrimBlanks(const std::string& text);
// Without the spaces at its end: a CHAR column's padding.
std::string TrimEndSpaces(const std::string& text);

// A setting's whole number: digits only, spaces around them allowed, from lo
// to hi; anything else is none.
std::optional<int> WholeNumberIn(const std::string& text, int lo, int hi);

// Case folding for names: ASCII and the Latin-1 letters of Portuguese names,
// so that "Negócios" and "NEGÓCIOS" are one name, as the settings store has it.
std::string FoldCase(const std::string& text);
bool SameName(const std::string& a, const std::string& b);

// Bytes of the UTF-8 character starting at `at`. A byte that does not start a
// valid sequence counts as a character of its own, so other encodings lose
// nothing (libunistring's readers take "\xE2\x82" as one character: not used here).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);
std::size_t Utf8Length(const std::string& text);
// The first `characters` characters of the text, never cut inside a sequence.
std::string Utf8Prefix(const std::string& text, std::size_t characters);
// Drops a multi-byte sequence that a cut by bytes left unfinished at the end.
void DropUnfinishedUtf8(std::string& text);

// The text as a terminal may be given it: control characters (C0, DEL, C1)
// and bytes that start no UTF-8 sequence written as \xHH or \u00HH, so that a
// name cannot move the cursor, retitle the window or clear the screen.
// keepLines: line feeds and tabs, which lay out a message, stay as they are.
std::string EscapeControls(const std::string& text, bool keepLines = false);

// name between quote characters, each quote inside doubled: an identifier in
// SQL ('"' for SQLite, '`' for MariaDB), whatever it holds.
std::string QuotedIdentifier(const std::string& name, char quote);

// $variable when it holds an absolute path, else ~/fallback (XDG: a relative or
// empty value is ignored); the home folder from $HOME, else the password file.
std::filesystem::path XdgBaseDir(const char* variable, const char* fallback);

} // namespace qdb
