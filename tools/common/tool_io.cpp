/*
 * Buffers the tools' output and reads their input files for both platforms. tool_output_write
 * collects bytes in a 256 KiB buffer and sends them through write_all to the platform's
 * tool_system_write. The first failure is kept in write_errno: later writes are dropped, and
 * finish reports it. tool_read_file loads through the song reader's byte loader, then copies into
 * a vector.
 */
#include "tools/common/tool_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <new>

#include "base/memory.h"
#include "song/song_file.h"
#include "tools/common/tool_files.h"

using namespace dravo;

namespace {

constexpr size_t buffer_capacity = 1 << 18;

void write_all(int fd, const uint8_t* bytes, size_t count, int* error_number) {
    while (count > 0) {
        const int64_t n = tool_system_write(fd, bytes, count);
        if (n <= 0) {
            *error_number = n < 0 ? errno : EIO;
            return;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

}  // namespace

bool tool_read_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* bytes,
                    std::string* error) {
    bytes->clear();
    SongFile file{};
    char why[256];
    // Asks for the smaller of max_bytes and song_file_max.
    if (!song_file_read_bytes(path.c_str(),
                              static_cast<uint32_t>(std::min<uint64_t>(max_bytes, song_file_max)), &file, why,
                              sizeof why)) {
        if (error != nullptr) *error = path + ": " + why;
        return false;
    }
    bool held = true;
    try {
        // The copy can throw; catching it lets the stream still be freed below.
        bytes->assign(file.stream, file.stream + file.size);
    } catch (const std::bad_alloc&) {
        held = false;
        if (error != nullptr)
            *error = path + ": not enough memory to read its " + std::to_string(file.size) + " bytes";
    }
    mem_free(file.stream);
    return held;
}

void tool_output_flush(ToolOutput* output) {
    if (output->write_errno == 0 && !output->buffer.empty())
        write_all(output->fd, output->buffer.data(), output->buffer.size(), &output->write_errno);
    output->buffer.clear();
}

void tool_output_write(ToolOutput* output, const void* bytes, size_t count) {
    if (output->fd < 0 || output->write_errno != 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // With 200000 bytes buffered and 100000 more, the sum passes 262144, so the buffer goes out
    // first; a count of 262144 or more then bypasses the buffer.
    if (output->buffer.size() + count > buffer_capacity) tool_output_flush(output);
    if (count >= buffer_capacity) {
        write_all(output->fd, p, count, &output->write_errno);
        return;
    }
    output->buffer.insert(output->buffer.end(), p, p + count);
}

bool tool_output_begin_stdout(ToolOutput* output, std::string* error) {
    *output = ToolOutput{};
    output->path = "standard output";
    output->standard_output = true;
    output->fd = tool_system_stdout();
    if (output->fd >= 0) return true;
    if (error != nullptr) *error = "standard output: " + std::string(std::strerror(errno));
    return false;
}

// Standard output is only flushed, never closed or renamed; a failure reports the kept errno and
// abandons the output.
bool tool_output_finish_stdout(ToolOutput* output, std::string* error) {
    tool_output_flush(output);
    if (output->write_errno == 0) {
        output->finished = true;
        return true;
    }
    if (error != nullptr) *error = output->path + ": cannot write: " + std::strerror(output->write_errno);
    tool_output_abandon(output);
    return false;
}
