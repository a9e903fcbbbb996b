// Running dravo's programs from tests as a user would: scratch files, a program started with its
// streams on files, its exit awaited, and dravo-render's render of a song.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern const std::string dravo_render_program;  // the program's path in the build

// A file name of this test process's own in the test's temporary folder.
std::string scratch(const std::string& name);
// The whole file, empty when it cannot be read.
std::string read_text(const std::string& path);
// Polls until done() holds; false after timeout_s seconds.
bool wait_for(const std::function<bool()>& done, int timeout_s);
// Starts a program with extra environment variables and its standard streams on files
// (/dev/null for input; standard output closed when out is empty). With new_session it has no
// controlling terminal.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& out, const std::string& err, bool new_session);
// The exit status, or -1 when the program did not exit normally within timeout_s seconds
// (it is then killed).
int wait_exit(pid_t pid, int timeout_s);
// Runs a program to its end; its exit status, standard output and error in *out and *err.
int run_to_end(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);
// Whether a program is on the PATH.
bool installed(const std::string& program);
// The 16-bit samples of dravo-render with these arguments before the output; its standard error in
// *err when given.
std::vector<int16_t> render_with(const std::vector<std::string>& args, std::string* err = nullptr);
// The 16-bit samples of dravo-render --seconds SECONDS, with extra arguments before the output.
std::vector<int16_t> render_song(double seconds, const std::vector<std::string>& extra = {});
