// Standard output that remembers why a write failed (a full disk, a closed
// descriptor), so that the run can say so instead of ending as a success.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>

namespace qdb::cli {

class CheckedOutput : public std::streambuf {
public:
    // Takes the place of stream's buffer while it lives.
    explicit CheckedOutput(std::ostream& stream);
    ~CheckedOutput() override;
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // Writes what is held; the errno of the first failed write, or 0.
    int finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool writeHeld();

    std::ostream& stream_;
    std::streambuf* previous_;
    std::array<char, 8192> buffer_{};
    bool lineByLine_; // on a terminal, as stdio writes there
    int error_ = 0;
};

} // namespace qdb::cli
