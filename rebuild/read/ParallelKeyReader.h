// Reads the keys of a pass's tables over several source connections at once:
// the run's own connection and extra ones opened with the same connect string,
// one thread each. The threads make only the ODBC calls of the reading; the
// run takes the tables' keys in listing order on its own thread, where all
// progress and reporting stays.
#pragma once

#include "odbc/CallWatch.h"
#include "odbc/Session.h"
#include "rebuild/read/SourceListing.h"
#include "rebuild/run/RebuildRun.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qdb {

class ParallelKeyReader {
public:
    using TableKeys = RebuildRun::TableKeys;
    // Reads one table's key over a session; called from the reading threads.
    using ReadFunction = std::function<TableKeys(modQODBC::Session&, const SourceTable&)>;

    // first: the run's source connection, open, which the reader uses only
    // between Start and Finish. connections: how many to read over, first included.
    ParallelKeyReader(modQODBC::Session& first, std::string connectString, int connections,
                      ReadFunction read);
    // Finishes a pass still going and closes the extra connections.
    ~ParallelKeyReader();
    ParallelKeyReader(const ParallelKeyReader&) = delete;
    ParallelKeyReader& operator=(const ParallelKeyReader&) = delete;

    // Starts reading the listing's tables, over at most one connection per
    // table. The listing must stay as it is until Finish. An extra connection
    // is opened the first time a pass needs it; one the source refused is not
    // asked for again.
    void Start(const SourceListing& tables);
    // Table i's key (from 0, taken in order), waiting for it. After a failed
    // table nothing later is read: Take only the tables up to the first failure.
    TableKeys Take(std::size_t i);
    // Abandons what is not read yet and waits for the calls under way.
    void Finish() noexcept;

    // Once every extra connection of the pass has been tried, and only once:
    // how many connections were asked for (the first included) and how many
    // opened, if the source refused any.
    struct Refusal {
        int asked = 0;
        int opened = 0;
    };
    std::optional<Refusal> TakeRefusal();

private:
    struct Extra {
        modQODBC::Session session;
        bool tried = false;
        bool refused = false;
    };
    void Work(modQODBC::Session* session, Extra* extra, modQODBC::CallWatch* watch) noexcept;

    modQODBC::Session& first_;
    const std::string connectString_;
    const int connections_;
    const ReadFunction read_;
    std::vector<std::unique_ptr<Extra>> extras_;
    std::vector<std::thread> threads_;

    std::mutex mutex_; // guards what follows
    std::condition_variable done_;
    const SourceListing* tables_ = nullptr;
    std::size_t count_ = 0; // tables of the pass
    std::vector<std::optional<TableKeys>> results_;
    std::size_t next_ = 0;         // the next table to read
    std::size_t awaited_ = 0;      // the table Take waits for
    std::size_t firstFailure_ = 0; // index of the first failed table, or count_
    bool abandoned_ = false;
    int opening_ = 0; // extra connections still being tried
    int asked_ = 0;
    int refused_ = 0;
    bool refusalTold_ = false;
};

} // namespace qdb
