/*
 * Shell helpers for tests: TempDir creates a unique directory under the system temp path and
 * deletes it recursively when destroyed (if creation failed, path stays empty and nothing is
 * removed), run_command captures stdout and stderr together and returns true on exit status zero,
 * and tool_available asks the shell with command -v.
 */
#include "tests/support/commands.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dravo_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
}

bool run_command(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    output->clear();
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
    return pclose(pipe) == 0;
}

bool tool_available(const char* name) {
    std::string output;
    return run_command(std::string("command -v ") + name, &output);
}
