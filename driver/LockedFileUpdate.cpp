#include "driver/LockedFileUpdate.h"

#include "files/LockedUpdate.h"

#include <cstring>

namespace qdb::driver {

namespace {

// The setup's words for why a change was not made, and what the file holds.
std::string failureText(const std::string& file, const files::Failure& failure, std::chrono::milliseconds lockWait) {
    using files::Step;
    const std::string why = std::strerror(failure.error);
    std::string what;
    switch (failure.step) {
    case Step::OpenLock:
        what = "cannot open it (" + why + ")";
        break;
    case Step::Lock:
        what = "cannot lock it (" + why + ")";
        break;
    case Step::LockWaitOver:
        return "cannot change \"" + file + "\": another program has been changing it for " +
               std::to_string(lockWait.count() / 1000) + " s; try again when it is done";
    case Step::Stopped:
        return "cannot change \"" + file + "\": stopped while another program was changing it";
    case Step::Read:
        what = "cannot read it (" + why + ")";
        break;
    case Step::CreateTemporary:
        what = "cannot create a temporary file in its folder (" + why + ")";
        break;
    case Step::KeepMode:
        what = "cannot give its new version the old mode (" + why + ")";
        break;
    case Step::KeepOwner:
        what = "cannot give its new version the old owner (" + why + ")";
        break;
    case Step::MakeRoom:
        what = "no room for its new version (" + why + ")";
        break;
    case Step::Write:
        what = "cannot write its new version (" + why + ")";
        break;
    case Step::SyncFile:
        what = "cannot flush its new version to disk (" + why + ")";
        break;
    case Step::Rename:
        what = "cannot put its new version in place (" + why + ")";
        break;
    case Step::SyncFolder:
        return "\"" + file + "\" was changed, but its folder could not be flushed to disk (" + why +
               "): a power cut may still undo the change";
    }
    switch (failure.left) {
    case files::Left::OldFile:
        return "cannot change \"" + file + "\": " + what + "; the file was left as it was";
    case files::Left::NewFile:
        break;
    case files::Left::Unknown:
        return "cannot change \"" + file + "\": " + what +
               "; the old text could not be put back either: check the file";
    }
    return "cannot change \"" + file + "\": " + what;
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
