// Creating the key database: a folder whose new name cannot be synced to disk
// is reported, the new file standing and recorded.
#include "core/SettingsStore.h"
#include "files/Faults.h"
#include "keydb/KeyDatabaseService.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;
using qdb::test::TestSandbox;
using testing::HasSubstr;

namespace {

std::string unsyncable; // the folder whose fsync fails

TEST(KeydbCreate, AFolderThatCannotBeSyncedIsReportedWithTheFileInPlace) {
    qdb::SettingsStore settings(TestSandbox::instance().settingsFile());
    const std::string dir = TestSandbox::instance().makeDir("dados").string() + "/";
    unsyncable = dir;
    qdb::files::setFaultHook([](qdb::files::FaultPoint point, const char* path) {
        return point == qdb::files::FaultPoint::SyncFolder && path == unsyncable ? EIO : 0;
    });
    const qdb::KeyDatabaseOutcome outcome = qdb::CreateKeyDatabase(settings, dir);
    qdb::files::setFaultHook(nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, dir + "VADIDIZU.MDB foi criado, mas a pasta " + dir +
                                  " não pôde ser sincronizada com o disco (Input/output error): "
                                  "uma queda de energia ainda pode desfazer a criação");
    EXPECT_TRUE(fs::is_regular_file(dir + "VADIDIZU.MDB"));
    EXPECT_EQ(settings.GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), dir);
}

} // namespace
