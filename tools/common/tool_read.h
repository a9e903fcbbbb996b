// What both systems' tool_read_file share: reading an open regular file to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the file open as fd to its end into *bytes, sized first for the size it had when it was
// looked at and grown if it has grown since, never past max_bytes + 1. read_some is the system's
// read: the bytes read, 0 at the end, negative with errno set on an error. Returns an empty
// string, or why the file could not be read whole (*bytes then emptied and its memory given back).
std::string tool_read_open_file(int fd, uint64_t size, uint64_t max_bytes, std::vector<uint8_t>* bytes,
                                int64_t (*read_some)(int fd, uint8_t* into, size_t count));
