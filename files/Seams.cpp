#include "files/Seams.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qdb::files {

namespace {

std::atomic<SeamHook> hook{nullptr};

// The steps listed in the environment of a process that a test started.
class EnvironmentSeams {
public:
    EnvironmentSeams() {
        const char* steps = std::getenv("QDB_SEAMS");
        const char* fd = std::getenv("QDB_SEAM_FD");
        if (!steps || !*steps || !fd || !*fd)
            return;
        char* end = nullptr;
        const long number = std::strtol(fd, &end, 10);
        if (*end != '\0' || number < 0)
            return;
        std::string_view rest(steps);
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            Listed listed;
            const auto at = item.find('@');
            listed.step = std::string(item.substr(0, at));
            if (at != std::string_view::npos)
                listed.arrival = std::atol(std::string(item.substr(at + 1)).c_str());
            if (!listed.step.empty())
                listed_.push_back(std::move(listed));
        }
        fd_ = listed_.empty() ? -1 : static_cast<int>(number);
        active_ = fd_ >= 0;
    }

    void reach(const char* step) noexcept {
        if (!active_.load(std::memory_order_relaxed))
            return;
        // A step not listed never waits behind one held at a listed step.
        if (!names(step))
            return;
        const std::lock_guard lock(mutex_);
        if (fd_ < 0)
            return;
        try {
            const long arrival = ++arrivals_[step];
            if (!listed(step, arrival))
                return;
            const std::string line = std::string(step) + "\n";
            if (!writeAll(line) || !awaitGoAhead())
                stop();
        } catch (...) {
            stop(); // out of memory: the run goes on unstopped
        }
    }

private:
    struct Listed {
        std::string step;
        long arrival = 0; // 0: every arrival
    };

    bool names(std::string_view step) const {
        for (const Listed& l : listed_)
            if (l.step == step)
                return true;
        return false;
    }
    bool listed(std::string_view step, long arrival) const {
        for (const Listed& l : listed_)
            if (l.step == step && (l.arrival == 0 || l.arrival == arrival))
                return true;
        return false;
    }
    bool writeAll(const std::string& text) const {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool awaitGoAhead() const {
        char go = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, &go, 1);
            if (n < 0 && errno == EINTR)
                continue;
            return n == 1;
        }
    }
    void stop() noexcept {
        fd_ = -1;
        active_ = false;
    }

    std::vector<Listed> listed_;
    std::map<std::string, long, std::less<>> arrivals_;
    std::mutex mutex_;
    int fd_ = -1;
    std::atomic<bool> active_{false};
};

} // namespace

void setSeamHook(SeamHook newHook) noexcept { hook.store(newHook); }

void reachSeam(const char* step) noexcept {
    if (const SeamHook current = hook.load()) {
        current(step);
        return;
    }
    static EnvironmentSeams fromEnvironment;
    fromEnvironment.reach(step);
}

} // namespace qdb::files
