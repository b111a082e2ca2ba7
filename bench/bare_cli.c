/* The least that a converter with quillfen-cli's checks and guarantees does,
 * written bare and linked as quillfen-cli is: bench/run times quillfen-cli
 * against it as a whole process. Usage: bare_cli PALETTE NAME */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 3 || argv[2][0] == '\0')
        return 2;
    unsigned char in[1024], out[1024];

    /* Load: a regular file of 1024 bytes, with no writer before or during
     * the read. */
    const int fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    fcntl(fd, F_SETSIG, SIGURG);
    if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return 1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 1024)
        return 1;
    if (pread(fd, in, sizeof in, 0) != 1024 || fcntl(fd, F_GETLEASE) != F_RDLCK)
        return 1;
    close(fd);

    memcpy(out, in + 448, 576);
    memcpy(out + 576, in, 448);

    /* Save: not through a planted link, only over a file that we may write,
     * keeping its mode, complete and flushed before it takes the name, and
     * the folder flushed after. */
    char target[4096], folder[4096];
    snprintf(target, sizeof target, "%s.dat", argv[2]);
    struct stat link;
    if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode))
        return 1;
    const char *slash = strrchr(target, '/');
    const char *name = slash ? slash + 1 : target;
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - target) : 1, slash ? target : ".");
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 1;
    struct stat existing;
    const int exists = fstatat(dir, name, &existing, 0) == 0;
    if (exists && (!S_ISREG(existing.st_mode) || faccessat(dir, name, W_OK, AT_EACCESS) != 0))
        return 1;
    const int tmp = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (tmp < 0 || (exists && fchmod(tmp, existing.st_mode & 07777) != 0))
        return 1;
    if (write(tmp, out, sizeof out) != 1024 || fdatasync(tmp) != 0)
        return 1;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", tmp);
    if (linkat(AT_FDCWD, proc, dir, ".bare-cli.tmp", AT_SYMLINK_FOLLOW) != 0 || close(tmp) != 0)
        return 1;
    if (renameat(dir, ".bare-cli.tmp", dir, name) != 0)
        return 1;
    fsync(dir);
    close(dir);
    fputs("Converted! Now open the Sky Texture with this palette.\n", stdout);
    return 0;
}
