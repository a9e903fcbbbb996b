#include "tools/common/tool_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "tools/common/tool_files.h"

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

std::string tool_read_open_file(int fd, uint64_t size, uint64_t max_bytes, std::vector<uint8_t>* bytes) {
    std::string why;
    try {
        bytes->resize(static_cast<size_t>(size));
        size_t done = 0;
        for (;;) {
            if (done == bytes->size()) {
                // the file may have grown since its size was taken
                if (done >= max_bytes + 1) break;
                bytes->resize(done + std::min<uint64_t>(65536, max_bytes + 1 - done));
            }
            const int64_t n = tool_system_read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0) {
                why = std::string("read error: ") + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        bytes->resize(done);
        if (why.empty() && done > max_bytes)
            why = "grew past " + std::to_string(max_bytes) + " bytes, more than a song file can hold";
    } catch (const std::bad_alloc&) {
        why = "not enough memory to read its " + std::to_string(size) + " bytes";
    }
    if (!why.empty()) {
        bytes->clear();
        bytes->shrink_to_fit();
    }
    return why;
}

void tool_output_flush(ToolOutput* output) {
    if (output->write_errno == 0 && !output->buffer.empty())
        write_all(output->fd, output->buffer.data(), output->buffer.size(), &output->write_errno);
    output->buffer.clear();
}

void tool_output_write(ToolOutput* output, const void* bytes, size_t count) {
    if (output->fd < 0 || output->write_errno != 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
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
