#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder in which this process may not create files. Root ignores file
// permissions, so as root it is a read-only tmpfs, mounted in a mount
// namespace of this process's own that vanishes with it.
std::string MakeReadOnlyFolder()
{
    char pattern[] = "/tmp/quillfen-readonly-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    const std::string folder = pattern;
    if (::geteuid() != 0) {
        ::chmod(folder.c_str(), 0555);
        return folder;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0)
        throw std::runtime_error("cannot mount a read-only folder");
    // The mount point itself stays behind in /tmp, empty; it is removed at exit.
    static const std::string removeAtExit = folder;
    std::atexit([] {
        ::umount(removeAtExit.c_str());
        ::rmdir(removeAtExit.c_str());
    });
    return folder;
}
