// What both systems' tool files share: the buffered writes of an output, around each system's own
// write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ToolOutput;

// The system's write, one call (tool_files_posix.cpp, tool_files_win.cpp): the bytes moved,
// negative with errno set on an error.
int64_t tool_system_write(int fd, const uint8_t* bytes, size_t count);
// Readies standard output for binary writes; its descriptor, or negative with errno set when it is
// closed.
int tool_system_stdout();

// Writes out what an output holds in its buffer; the first failure is kept in write_errno.
void tool_output_flush(ToolOutput* output);
// tool_output_finish for an output on standard output: the last bytes written, every write
// checked; the descriptor stays open.
bool tool_output_finish_stdout(ToolOutput* output, std::string* error);
