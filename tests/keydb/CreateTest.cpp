// Creating the key database: a folder whose new name cannot be synced to disk
// is reported, the new file standing and recorded.
#include "core/SettingsStore.h"
#include "files/Faults.h"
#include "keydb/KeyDatabaseService.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>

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

// A folder of exactly length bytes (its final "/" counted) inside root.
std::string FolderOfLength(const fs::path& root, size_t length) {
    std::string dir = root.string();
    while (dir.size() + 1 < length)
        dir += "/" + std::string(std::min<size_t>(100, length - dir.size() - 2), 'p');
    dir += "/";
    fs::create_directories(dir);
    return dir;
}

// Folders past 480 bytes hold the key database as long as SQLite can open
// its path (and its journal's); one byte more is refused, saying why.
TEST(KeydbCreate, ALongFolderHoldsTheKeyDatabaseUpToWhatSQLiteOpens) {
    qdb::SettingsStore settings(TestSandbox::instance().settingsFile());
    const fs::path root = TestSandbox::instance().makeDir("longos");
    constexpr size_t kLongestFile = 512 - 8; // SQLite's path limit, less "-journal"
    struct Case {
        size_t dirLength;
        bool created;
    } cases[] = {{481, true}, {490, true}, {kLongestFile - 12, true}, {kLongestFile - 11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dirLength);
        const std::string dir = FolderOfLength(root / std::to_string(c.dirLength), c.dirLength);
        ASSERT_EQ(dir.size(), c.dirLength);
        const qdb::KeyDatabaseOutcome outcome = qdb::CreateKeyDatabase(settings, dir);
        EXPECT_EQ(outcome.ok, c.created) << outcome.reason;
        EXPECT_EQ(fs::exists(dir + "VADIDIZU.MDB"), c.created);
        if (!c.created) {
            EXPECT_THAT(outcome.cause,
                        HasSubstr("has " + std::to_string(kLongestFile + 1) +
                                  " bytes; SQLite opens files whose path has at most " +
                                  std::to_string(kLongestFile)));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
                  c.created ? 1 : 0)
            << "the temporary and its journal go";
    }
}

} // namespace
