#include "driver/LockedFileUpdate.h"

#include "files/LockedUpdate.h"

#include <cstring>
#include <utility>

namespace qdb::driver {

namespace {

// The step that failed, in the setup's words.
const char* whatFailed(files::Step step) {
    using files::Step;
    static constexpr std::pair<Step, const char*> kWords[] = {
        {Step::OpenLock, "cannot open it"},
        {Step::Lock, "cannot lock it"},
        {Step::Read, "cannot read it"},
        {Step::CreateTemporary, "cannot create a temporary file in its folder"},
        {Step::KeepMode, "cannot give its new version the old mode"},
        {Step::KeepOwner, "cannot give its new version the old owner"},
        {Step::MakeRoom, "no room for its new version"},
        {Step::SyncFile, "cannot flush its new version to disk"},
        {Step::Rename, "cannot put its new version in place"},
    };
    for (const auto& [known, words] : kWords)
        if (known == step)
            return words;
    return "cannot write its new version";
}

// Why a change was not made, and what the file holds then.
std::string failureText(const std::string& file, const files::Failure& failure, std::chrono::milliseconds lockWait) {
    const std::string cannot = "cannot change \"" + file + "\": ";
    const std::string why = std::strerror(failure.error);
    switch (failure.step) {
    case files::Step::LockWaitOver:
        return cannot + "another program has been changing it for " + std::to_string(lockWait.count() / 1000) +
               " s; try again when it is done";
    case files::Step::Stopped:
        return cannot + "stopped while another program was changing it";
    case files::Step::SyncFolder:
        return "\"" + file + "\" was changed, but its folder could not be flushed to disk (" + why +
               "): a power cut may still undo the change";
    default:
        break;
    }
    const std::string text = cannot + whatFailed(failure.step) + " (" + why + ")";
    switch (failure.left) {
    case files::Left::OldFile:
        return text + "; the file was left as it was";
    case files::Left::Unknown:
        return text + "; the old text could not be put back either: check the file";
    case files::Left::NewFile:
        break;
    }
    return text;
}

} // namespace

void updateLockedFile(const std::string& file,
                      const std::function<std::optional<std::string>(const std::string&)>& change,
                      std::chrono::milliseconds lockWait) {
    files::Protocol protocol;
    // No lock file: a killed writer leaves no stale lock, and none is needed
    // in a folder this user may not write.
    protocol.lock = files::Protocol::Lock::FileItself;
    protocol.wait = lockWait;
    protocol.newFileMode = 0644;
    // The README's group recipe: this user may write the file, not its folder.
    protocol.inPlace = true;
    if (const auto failure = files::updateLocked(file, protocol, change))
        throw FileUpdateError(failureText(file, *failure, lockWait));
}

} // namespace qdb::driver
