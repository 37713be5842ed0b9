#include "rebuild/read/ParallelKeyReader.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace qdb {

ParallelKeyReader::ParallelKeyReader(modQODBC::Session& first, std::string connectString,
                                     int connections, ReadFunction read)
    : first_(first), connectString_(std::move(connectString)), connections_(connections),
      read_(std::move(read)) {}

ParallelKeyReader::~ParallelKeyReader() { Finish(); } // the extra sessions close themselves

void ParallelKeyReader::Start(const SourceListing& tables) {
    Finish();
    const std::size_t count =
        std::min(tables.Count(), static_cast<std::size_t>(std::max(connections_, 1)));
    {
        std::lock_guard lock(mutex_);
        tables_ = &tables;
        count_ = tables.Count();
        results_.assign(count_, std::nullopt);
        next_ = 0;
        awaited_ = 0;
        firstFailure_ = count_;
        abandoned_ = false;
        opening_ = 0;
    }
    while (extras_.size() + 1 < count)
        extras_.push_back(std::make_unique<Extra>());
    if (count == 0)
        return;
    modQODBC::CallWatch* const watch = modQODBC::CallWatch::Current();
    threads_.emplace_back(&ParallelKeyReader::Work, this, &first_, nullptr, watch);
    for (std::size_t e = 0; e + 1 < count; ++e) {
        Extra* extra = extras_[e].get();
        if (extra->refused)
            continue;
        if (!extra->tried) {
            std::lock_guard lock(mutex_);
            ++opening_;
            ++asked_;
        }
        threads_.emplace_back(&ParallelKeyReader::Work, this, &extra->session, extra, watch);
    }
}

namespace {
// One connect at a time in the whole program: psqlodbc sets the process's
// locale while it connects, which two threads must not do at once.
std::mutex connecting;
} // namespace

void ParallelKeyReader::Work(modQODBC::Session* session, Extra* extra,
                             modQODBC::CallWatch* watch) noexcept {
    const modQODBC::CallWatch::ThreadScope watched(
        watch); // the run's cancel reaches these calls too
    if (extra && !extra->tried) {
        extra->tried = true;
        std::string ignored; // the source's reason is not shown: the run goes on without it
        session->SetTimeouts(first_.GetTimeouts());
        {
            std::lock_guard one(connecting);
            extra->refused = !session->Open(connectString_, ignored);
        }
        std::lock_guard lock(mutex_);
        --opening_;
        if (extra->refused) {
            ++refused_;
            return;
        }
    }
    for (;;) {
        std::size_t i;
        {
            std::lock_guard lock(mutex_);
            // Past the first failure nothing is kept: the run ends there.
            if (abandoned_ || next_ >= count_ || next_ > firstFailure_)
                return;
            i = next_++;
        }
        TableKeys keys;
        try {
            keys = read_(*session, (*tables_)[i]);
        } catch (const std::exception& e) {
            keys = TableKeys{};
            keys.error = e.what();
        }
        std::lock_guard lock(mutex_);
        if (!keys.read)
            firstFailure_ = std::min(firstFailure_, i);
        results_[i] = std::move(keys);
        // Only the table the run waits for wakes it: fewer switches per table.
        if (i == awaited_)
            done_.notify_one();
    }
}

ParallelKeyReader::TableKeys ParallelKeyReader::Take(std::size_t i) {
    std::unique_lock lock(mutex_);
    awaited_ = i;
    done_.wait(lock, [&] { return results_[i].has_value(); });
    TableKeys keys = std::move(*results_[i]);
    results_[i].reset();
    return keys;
}

void ParallelKeyReader::Finish() noexcept {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    results_.clear();
    tables_ = nullptr;
    count_ = 0;
}

std::optional<ParallelKeyReader::Refusal> ParallelKeyReader::TakeRefusal() {
    std::lock_guard lock(mutex_);
    if (refusalTold_ || opening_ > 0 || refused_ == 0)
        return std::nullopt;
    refusalTold_ = true;
    return Refusal{asked_ + 1, asked_ + 1 - refused_};
}

} // namespace qdb
