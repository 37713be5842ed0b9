// What messages call a key database on a server, from its connect string
// alone: what it names of engine, database and host, never its password.
#include "keydb/ServerKeyStore.h"

#include <gmock/gmock.h>

namespace {

TEST(KeyServerName, NamesWhatTheConnectStringSaysAndNoPassword) {
    const struct {
        const char* connectString;
        const char* engine; // what a connection found, "" before one
        const char* name;
    } cases[] = {
        {"Driver={PostgreSQL Unicode};Server=db;Database=quibel;Uid=w;Pwd=segredo", "",
         "servidor (PostgreSQL, quibel em db)"},
        {"DRIVER={MariaDB Unicode};SERVER=10.0.0.5;DB=chaves;PASSWORD={a;b}", "",
         "servidor (MariaDB, chaves em 10.0.0.5)"},
        {"driver=MySQL ODBC 8.0;host=h;database=k", "", "servidor (MariaDB, k em h)"},
        {"DSN=Chaves;Pwd=segredo", "", "servidor (DSN Chaves)"},
        {"DSN=Chaves;Pwd=segredo", "PostgreSQL", "servidor (PostgreSQL, DSN Chaves)"},
        {"Driver={Outro};Servername=s", "", "servidor (em s)"},
        {"Pwd=segredo", "", "servidor do Banco de Primary Keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectString);
        EXPECT_EQ(qdb::KeyServerName(c.connectString, c.engine), c.name);
    }
}

} // namespace
