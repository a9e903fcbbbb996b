// What both systems' tool files share: reading an open file to its end, and the buffered writes
// of an output, around each system's own read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolOutput;

// The system's read and write, one call each (tool_files_posix.cpp, tool_files_win.cpp): the
// bytes moved, 0 at the end of a file, negative with errno set on an error.
int64_t tool_system_read(int fd, uint8_t* into, size_t count);
int64_t tool_system_write(int fd, const uint8_t* bytes, size_t count);
// Readies standard output for binary writes; its descriptor, or negative with errno set when it is
// closed.
int tool_system_stdout();

// Reads the file open as fd to its end into *bytes, sized first for the size it had when it was
// looked at and grown if it has grown since, never past max_bytes + 1. Returns an empty string,
// or why the file could not be read whole (*bytes then emptied and its memory given back).
std::string tool_read_open_file(int fd, uint64_t size, uint64_t max_bytes, std::vector<uint8_t>* bytes);

// Writes out what an output holds in its buffer; the first failure is kept in write_errno.
void tool_output_flush(ToolOutput* output);
// tool_output_finish for an output on standard output: the last bytes written, every write
// checked; the descriptor stays open.
bool tool_output_finish_stdout(ToolOutput* output, std::string* error);
