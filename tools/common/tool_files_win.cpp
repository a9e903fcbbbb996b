// The tools' files on Windows: the C runtime's file calls in binary mode, and the system's
// replacing rename for the commit. Windows has no unnamed temporary files, so every output is
// written under "<path>.dravo-<pid>.XXXXXX" beside its target.
#include "tools/common/tool_files.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/common/tool_io.h"

// Windows has no unnamed temporary files, so begin always creates a named one.
bool tool_output_use_tmpfile = false;

namespace {

bool fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
}

}  // namespace

// the C runtime moves at most an unsigned int's worth in one call
int64_t tool_system_write(int fd, const uint8_t* bytes, size_t count) {
    // A count above 2^30 bytes is cut to 2^30 and returned as a short write, which write_all
    // finishes in further calls.
    return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
}

// text mode would turn every byte 10 into 13, 10
int tool_system_stdout() { return _setmode(1, _O_BINARY) < 0 ? -1 : 1; }

bool tool_same_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    // The error_code form does not throw: a missing path or any error gives false.
    return std::filesystem::equivalent(a, b, ignored);
}

bool tool_output_begin(ToolOutput* output, const std::string& path, std::string* error) {
    *output = ToolOutput{};
    struct _stat64 info {};
    // Only a directory or another non-regular file is refused; ENOENT means a new file, and mode
    // stays 0, which finish never applies.
    if (_stat64(path.c_str(), &info) == 0) {
        if ((info.st_mode & _S_IFMT) == _S_IFDIR) return fail(error, path + ": is a directory");
        if ((info.st_mode & _S_IFMT) != _S_IFREG)
            return fail(error,
                        path + ": exists and is not a regular file (a device); refusing to replace it");
    } else if (errno != ENOENT) {
        return fail(error, path + ": " + std::strerror(errno));
    }
    output->path = path;
    const std::string prefix = path + ".dravo-" + std::to_string(_getpid()) + ".";
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint32_t seed = GetTickCount() ^ static_cast<uint32_t>(_getpid());
    // _O_CREAT with _O_EXCL fails with EEXIST on a taken name, so a collision draws a new one, up
    // to 100 tries; any other error stops the loop and its errno is reported.
    for (int attempt = 0; attempt < 100 && output->fd < 0; ++attempt) {
        std::string name = prefix;
        for (int k = 0; k < 6; ++k) {
            seed = seed * 1664525u + 1013904223u;
            name += digits[(seed >> 16) % 36];
        }
        output->fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (output->fd >= 0)
            output->temporary = name;
        else if (errno != EEXIST)
            break;
    }
    if (output->fd < 0)
        return fail(error, path + ": cannot create a temporary file beside it: " + std::strerror(errno));
    return true;
}

bool tool_output_finish(ToolOutput* output, std::string* error) {
    if (output->finished) return true;
    if (output->standard_output) return tool_output_finish_stdout(output, error);
    if (output->fd < 0) return fail(error, output->path + ": cannot write: the output is not open");
    tool_output_flush(output);
    // The close's error is kept only when no write failed first.
    const int closed = _close(output->fd);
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
    // the C runtime's rename refuses an existing target; the system's replaces it
    if (!MoveFileExA(output->temporary.c_str(), output->path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // GetLastError is read before abandon makes any other system call.
        const std::string why = output->path + ": cannot write: the system refused the rename (error " +
                                std::to_string(GetLastError()) + ")";
        tool_output_abandon(output);
        return fail(error, why);
    }
    // A committed output keeps no temporary and is no longer finished.
    output->temporary.clear();
    output->finished = false;
    return true;
}

void tool_output_abandon(ToolOutput* output) {
    // Standard output is left open.
    if (output->fd >= 0 && !output->standard_output) _close(output->fd);
    if (!output->temporary.empty()) _unlink(output->temporary.c_str());
    output->fd = -1;
    output->temporary.clear();
    output->finished = false;
    output->buffer.clear();
}
