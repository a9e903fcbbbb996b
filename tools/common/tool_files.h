// The tools' files: whole regular files in, and outputs written under a temporary name that
// take their place only once complete, so that a failure, a crash or a kill never leaves a
// half-written file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole of a regular file of at most max_bytes bytes (song_file_max, or less in the
// tests) through the player's reader, song_file_read_bytes. Returns false with *error
// ("PATH: why") for anything that reader refuses.
bool tool_read_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* bytes,
                    std::string* error);

// True when both paths name one existing file (the same device and inode).
bool tool_same_file(const std::string& a, const std::string& b);

// An output file while it is written.
struct ToolOutput {
    std::string path;       // where it goes: the path given, or the file a symbolic link there names
    std::string temporary;  // its name until the commit; empty while it is an unnamed O_TMPFILE file
    int fd = -1;
    mode_t mode = 0;  // the replaced file's permissions, or the umask's for a new file
    bool finished = false;
    int write_errno = 0;  // the first failed write
    bool standard_output = false;  // written straight to standard output, never renamed
    std::vector<uint8_t> buffer;
};

// Starts an output for path: an unnamed file in its folder where the file system has O_TMPFILE,
// else a file named "<path>.dravo-<pid>.XXXXXX". Refuses a path that exists and is neither a
// regular file nor a symbolic link to one (a directory, device, FIFO or socket, a dangling
// link); a link to a regular file is written through. First removes temporary files of that
// name left by earlier runs that died. False with *error ("PATH: why").
bool tool_output_begin(ToolOutput* output, const std::string& path, std::string* error);
// Starts an output on standard output (a pipe, a terminal, a file the shell opened), for the
// path "-". What is written goes out as it is written: a failure later leaves what went out, and
// the output's user must write nothing it would have to go back to. False with *error when
// standard output is closed.
bool tool_output_begin_stdout(ToolOutput* output, std::string* error);
// Appends bytes, buffered; a failure is kept and reported by tool_output_finish.
void tool_output_write(ToolOutput* output, const void* bytes, size_t count);
// Completes the file under a temporary name: the last bytes written, the permissions set, every
// write checked. False with *error, and the output abandoned, when any of that failed. A second
// call does nothing.
bool tool_output_finish(ToolOutput* output, std::string* error);
// tool_output_finish, then renames the file into place. False with *error, nothing left behind.
bool tool_output_commit(ToolOutput* output, std::string* error);
// Drops an uncommitted output and its temporary file. Harmless on an output never begun or
// already committed.
void tool_output_abandon(ToolOutput* output);

// For the tests: false makes tool_output_begin use a named temporary file as it does where
// O_TMPFILE is missing.
extern bool tool_output_use_tmpfile;
