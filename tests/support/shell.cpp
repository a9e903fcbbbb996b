/*
 * Makes scratch folders with mkdtemp and removes them recursively, and runs shell commands through
 * popen with their output captured.
 */
#include "tests/support/shell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dravo_test_XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place, so on success pattern holds the folder's
    // path.
    path = mkdtemp(pattern.data()) ? pattern : "";
}

TempDir::~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
}

bool run(const std::string& command, std::string* output) {
    // Appending 2>&1 sends the command's error stream into the same pipe.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    output->clear();
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
    // pclose gives the command's wait status, which is 0 only for a normal exit with code 0.
    return pclose(pipe) == 0;
}

bool tool_available(const char* name) {
    std::string output;
    // command -v exits with 0 only when the shell finds the name.
    return run(std::string("command -v ") + name, &output);
}
