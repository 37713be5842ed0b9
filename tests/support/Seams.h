// A test's end of the product's named steps (files/Seams.h): a run stopped at a
// step until the test has acted there, in this process or in one it starts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace qdb::test {

// For a process the test starts: a socket pair whose other end the child
// inherits. Put environment() into the child's environment before exec.
class ChildSeams {
public:
    ChildSeams();
    ~ChildSeams();
    ChildSeams(const ChildSeams&) = delete;
    ChildSeams& operator=(const ChildSeams&) = delete;

    // "QDB_SEAMS=<steps>" and "QDB_SEAM_FD=<n>", for steps such as
    // "keytable.row@3,keytable.committed".
    void exportTo(const std::string& steps) const; // setenv, in the child after fork
    // Waits for the child to stop at a listed step and gives its name; "" when
    // it ended first, or after bound (a safety net for a hung child, not a timing).
    std::string awaitStep(std::chrono::seconds bound = std::chrono::seconds(60));
    // Lets the stopped child go on.
    void goOn();
    // Called in the parent after fork: the child's end is the child's alone.
    void closeChildEnd();

private:
    int parent_ = -1;
    int child_ = -1;
    std::string pending_;
};

// In this process: the first thread that reaches the step waits there until
// release() (or the end of the object); one at a time.
class HeldSeam {
public:
    explicit HeldSeam(std::string step);
    ~HeldSeam();
    HeldSeam(const HeldSeam&) = delete;
    HeldSeam& operator=(const HeldSeam&) = delete;

    bool reached() const;
    // Waits for a thread to arrive (a safety net of bound, not a timing).
    bool awaitReached(std::chrono::seconds bound = std::chrono::seconds(60));
    void release();

private:
    static void Hook(const char* step);

    const std::string step_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
    bool inside_ = false; // a thread is held
};

} // namespace qdb::test
