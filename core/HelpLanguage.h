// The language of the programs' --help: Portuguese, as every other message.
// English only in the programs that the English manual pages are made from
// (quibel-keydb-english-help, quibel-dbutils-english-help: built, never
// installed), so that each help text has one English and one Portuguese
// source, side by side.
#pragma once

namespace qdb {

enum class HelpLanguage { Portuguese, English };

} // namespace qdb
