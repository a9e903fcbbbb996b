/*
 * Writes the tools' outputs on POSIX systems so that they appear whole or not at all.
 * tool_output_begin checks the target, follows a link to a regular file, clears temporaries left
 * by dead earlier runs and opens either an unnamed O_TMPFILE file in the target's folder or a
 * named mkostemp file. tool_output_finish flushes the buffer, sets the kept permissions, names an
 * unnamed file and closes it, and tool_output_commit renames it over the target. The first error
 * is kept in write_errno so that later steps skip their work, and any failure in finish or commit
 * ends in tool_output_abandon, which closes and unlinks the temporary.
 */
#include "tools/common/tool_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/common/tool_io.h"

// True by default; tests set it false to take the mkostemp path.
bool tool_output_use_tmpfile = true;

namespace {

// Matches mkostemp's six X's and the six letters name_unnamed_file draws; temporary_writer accepts
// only names with exactly this many after the pid's dot.
constexpr size_t temporary_suffix_length = 6;

bool fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so opendir and open get a usable folder.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<path>.dravo-<pid>.": every temporary of ours begins so, with 6 more characters after it.
std::string temporary_prefix(const std::string& path, pid_t pid) {
    return path + ".dravo-" + std::to_string(pid) + ".";
}

// The process that wrote "<name>.dravo-<pid>.XXXXXX", or 0 when entry is not such a name.
pid_t temporary_writer(const std::string& entry, const std::string& name) {
    const std::string head = name + ".dravo-";
    // For name "out.bin", the entry "out.bin.dravo-123.ab12cd" yields 123; a missing pid, a
    // missing dot or a suffix that is not six characters yields 0.
    if (entry.size() <= head.size() || entry.compare(0, head.size(), head) != 0) return 0;
    size_t k = head.size();
    long long pid = 0;
    // Digits stop being taken once pid passes INT_MAX, so a long run of digits cannot overflow;
    // such a name is then refused on the next line.
    while (k < entry.size() && entry[k] >= '0' && entry[k] <= '9' && pid <= INT_MAX)
        pid = pid * 10 + (entry[k++] - '0');
    if (k == head.size() || pid > INT_MAX || k >= entry.size() || entry[k] != '.') return 0;
    if (entry.size() - k - 1 != temporary_suffix_length) return 0;
    return static_cast<pid_t>(pid);
}

// A write killed before its rename leaves its temporary file; it is ours to remove once its
// writer is gone (the files of a run still going are left alone).
void remove_stale_temporaries(const std::string& path) {
    const std::string folder = folder_of(path);
    const std::string name = name_of(path);
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return;
    while (const dirent* entry = readdir(directory)) {
        const pid_t writer = temporary_writer(entry->d_name, name);
        // Entries that are not our temporaries, and this process's own, are skipped.
        if (writer <= 0 || writer == getpid()) continue;
        // Signal 0 only probes: a file goes only when the writer is known gone (ESRCH); EPERM
        // means a live process of another user, so its file stays.
        if (kill(writer, 0) == 0 || errno != ESRCH) continue;
        const std::string stale = folder + "/" + entry->d_name;
        struct stat info {};
        // lstat keeps a link of a matching name from being judged by its target; only regular
        // files owned by this user are removed.
        if (lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
            unlink(stale.c_str());
    }
    closedir(directory);
}

// Gives the unnamed O_TMPFILE file a temporary name beside its target, ready for the rename.
int name_unnamed_file(ToolOutput* output) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint32_t random =
        static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()) * 2654435761u;
    const std::string proc_path = "/proc/self/fd/" + std::to_string(output->fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporary_prefix(output->path, getpid());
        for (size_t k = 0; k < temporary_suffix_length; ++k) {
            random = random * 1664525u + 1013904223u;
            name += letters[(random >> 16) % (sizeof letters - 1)];
        }
        // A link through /proc/self/fd gives the open unnamed file a name; a taken name (EEXIST)
        // draws another, up to 100 tries, and the result is an errno value, 0 on success.
        int result = linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT)  // no /proc: needs CAP_DAC_READ_SEARCH instead
            result = linkat(output->fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            output->temporary = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

// Retries only a write interrupted before moving any byte; a short write is returned as it is, and
// write_all loops on the rest.
int64_t tool_system_write(int fd, const uint8_t* bytes, size_t count) {
    for (;;) {
        const ssize_t n = write(fd, bytes, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int tool_system_stdout() {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0) return -1;
    // A standard output opened read-only cannot take writes, so it is refused as EBADF before the
    // first write fails.
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return STDOUT_FILENO;
}

bool tool_same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool tool_output_begin(ToolOutput* output, const std::string& path, std::string* error) {
    *output = ToolOutput{};
    std::string target = path;
    struct stat info {};
    // lstat sees the link itself; a link is resolved with realpath, and the target's stat replaces
    // info so the checks below judge the file actually written.
    if (lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            char* resolved = realpath(path.c_str(), nullptr);
            const bool found = resolved != nullptr && stat(resolved, &info) == 0;
            if (found) target = resolved;
            std::free(resolved);
            if (!found)
                return fail(error, path + ": is a symbolic link to nothing; refusing to write through it");
        }
        if (S_ISDIR(info.st_mode)) return fail(error, path + ": is a directory");
        if (!S_ISREG(info.st_mode))
            return fail(error, path +
                                   ": exists and is not a regular file (a device, FIFO or socket); "
                                   "refusing to replace it");
        // The replaced file's permission bits, applied at finish because the temporary is created
        // 0600.
        output->mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(error, path + ": " + std::strerror(errno));
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once; a new
        // file then gets 0666 less the mask, as open would give it.
        const mode_t mask = umask(0);
        umask(mask);
        output->mode = 0666 & ~mask;
    }
    output->path = target;
    // Run on the resolved target, so leftovers beside a link's real file are the ones cleared.
    remove_stale_temporaries(target);
    if (tool_output_use_tmpfile)
        output->fd = open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Reached when O_TMPFILE is turned off for the tests or the open failed, as on a file system
    // without it.
    if (output->fd < 0) {
        output->temporary = temporary_prefix(target, getpid()) + std::string(temporary_suffix_length, 'X');
        output->fd = mkostemp(output->temporary.data(), O_CLOEXEC);
        if (output->fd < 0) {
            const int e = errno;
            output->temporary.clear();
            return fail(error, path + ": cannot create a temporary file beside it: " + std::strerror(e));
        }
    }
    return true;
}

bool tool_output_finish(ToolOutput* output, std::string* error) {
    if (output->finished) return true;
    if (output->standard_output) return tool_output_finish_stdout(output, error);
    if (output->fd < 0) return fail(error, output->path + ": cannot write: the output is not open");
    tool_output_flush(output);
    // Each step runs only while no error is kept, so the first failure is the one reported; the
    // descriptor is still closed below.
    if (output->write_errno == 0 && fchmod(output->fd, output->mode) != 0) output->write_errno = errno;
    if (output->write_errno == 0 && output->temporary.empty())
        output->write_errno = name_unnamed_file(output);
    // close can report a failed delayed write, so its error counts too when nothing failed before.
    const int closed = close(output->fd);
    if (closed != 0 && output->write_errno == 0) output->write_errno = errno;
    output->fd = -1;
    if (output->write_errno != 0) {
        const std::string why = output->path + ": cannot write: " + std::strerror(output->write_errno);
        tool_output_abandon(output);
        return fail(error, why);
    }
    output->finished = true;
    return true;
}

bool tool_output_commit(ToolOutput* output, std::string* error) {
    if (!tool_output_finish(output, error)) return false;
    if (output->standard_output) return true;
    // The rename stays within the target's folder; afterwards temporary is empty and finished
    // false, so an abandon removes nothing.
    if (std::rename(output->temporary.c_str(), output->path.c_str()) != 0) {
        const std::string why = output->path + ": cannot write: " + std::strerror(errno);
        tool_output_abandon(output);
        return fail(error, why);
    }
    output->temporary.clear();
    output->finished = false;
    return true;
}

void tool_output_abandon(ToolOutput* output) {
    // The standard output descriptor is never closed here.
    if (output->fd >= 0 && !output->standard_output) close(output->fd);
    if (!output->temporary.empty()) unlink(output->temporary.c_str());
    output->fd = -1;
    output->temporary.clear();
    output->finished = false;
    output->buffer.clear();
}
