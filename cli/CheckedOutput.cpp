/*
 * Puts an 8192-byte buffer between a stream and the standard output descriptor and keeps the errno
 * of the first failed write. Text leaves through writeHeld, which after a failure writes nothing
 * more and drops what is held. Call finish before destruction to learn of an error, as the
 * destructor's own last write reports none.
 */
#include "cli/CheckedOutput.h"

#include <cerrno>
#include <unistd.h>

namespace qdb::cli {

CheckedOutput::CheckedOutput(std::ostream& stream)
    : stream_(stream), previous_(stream.rdbuf()), lineByLine_(isatty(STDOUT_FILENO) == 1) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    stream_.rdbuf(this);
}

CheckedOutput::~CheckedOutput() {
    writeHeld();
    stream_.rdbuf(previous_);
}

bool CheckedOutput::writeHeld() {
    const char* at = pbase();
    while (at < pptr() && error_ == 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so EIO stands in; without it the loop could spin
        // forever.
        if (written <= 0)
            error_ = written < 0 ? errno : EIO;
        else
            at += written;
    }
    // What could not be written is dropped: the failure is what the run reports.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
    if (!writeHeld())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize CheckedOutput::xsputn(const char* text, std::streamsize count) {
    const std::streamsize put = std::streambuf::xsputn(text, count);
    // Only the part accepted is searched; one newline anywhere in it sends all the text held, even
    // what follows the newline.
    if (lineByLine_ && std::char_traits<char>::find(text, static_cast<std::size_t>(put), '\n'))
        writeHeld();
    return put;
}

int CheckedOutput::sync() { return writeHeld() ? 0 : -1; }

int CheckedOutput::finish() {
    writeHeld();
    return error_;
}

} // namespace qdb::cli
