/*
 * Tells from the type statfs reports whether a folder is on a network file system, and words the
 * notice that warns of it.
 */
#include "keydb/NetworkFolder.h"

#include <sys/vfs.h>

namespace qdb {

std::string NetworkFileSystemOf(const std::string& dir) {
    struct statfs info {};
    // A folder that does not exist or cannot be examined gives the same "" as a local one, so no
    // notice comes of it.
    if (::statfs(dir.c_str(), &info) != 0)
        return "";
    // The kernel's magic numbers (linux/magic.h and the file systems' own).
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:
        return "nfs";
    case 0x517BUL:
    case 0xFE534D42UL: // SMB2
        return "smb";
    case 0xFF534D42UL:
        return "cifs";
    // Local FUSE mounts are counted in too, since the type does not say what lies behind the
    // mount.
    case 0x65735546UL: // sshfs, bindfs and every other FUSE file system
        return "fuse";
    case 0x01021997UL:
        return "9p";
    default:
        return "";
    }
}

std::string NetworkFolderNotice(const std::string& dir) {
    const std::string kind = NetworkFileSystemOf(dir);
    if (kind.empty())
        return "";
    return "a pasta " + dir + " está em um sistema de arquivos de rede (" + kind +
           "): nele o SQLite não consegue travar o VADIDIZU.MDB com segurança, e atualizações "
           "de mais de um computador podem corrompê-lo. Para uma família de programas em vários "
           "computadores, guarde as tabelas de Primary Keys num servidor PostgreSQL ou MariaDB "
           "(quibel-keydb create --server, configuração \"VadidiZU Connect String\").";
}

} // namespace qdb
