// Running command-line tools from tests: a scratch folder and a shell command with its output.
#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of scope. path is empty when it could not be made.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const char* name) const { return path + "/" + name; }
};

// Runs a shell command; its output (both streams) lands in *output. True when it exits with 0.
bool run(const std::string& command, std::string* output);
// Whether the shell finds the program name.
bool tool_available(const char* name);
