#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/wav_file.h"

extern char** environ;

const std::string dravo_render_program = std::string(DRAVO_BINARY_DIR) + "/dravo-render";

std::string scratch(const std::string& name) {
    return testing::TempDir() + "dravo_e2e_" + std::to_string(getpid()) + "_" + name;
}

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool wait_for(const std::function<bool()>& done, int timeout_s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& out, const std::string& err, bool new_session) {
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_strings.push_back(*e);
    std::vector<char*> envp, args;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy(argv);
    for (std::string& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out.empty())
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (new_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

int wait_exit(pid_t pid, int timeout_s) {
    int status = 0;
    const bool exited = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_s);
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_to_end(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    const std::string out_path = scratch("out.txt"), err_path = scratch("err.txt");
    const pid_t pid = spawn(argv, {}, out_path, err_path, false);
    if (pid < 0) return -1;
    const int status = wait_exit(pid, 300);
    if (out != nullptr) *out = read_text(out_path);
    if (err != nullptr) *err = read_text(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return status;
}

bool installed(const std::string& program) {
    return run_to_end({"/bin/sh", "-c", "command -v " + program}) == 0;
}

std::vector<int16_t> render_with(const std::vector<std::string>& args, std::string* err) {
    const std::string wav_path = scratch("render.wav");
    std::vector<std::string> argv{dravo_render_program};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(wav_path);
    std::string message;
    EXPECT_EQ(run_to_end(argv, nullptr, &message), 0) << message;
    if (err != nullptr) *err = message;
    WavFile wav;
    std::string error;
    EXPECT_TRUE(wav_read(wav_path, &wav, &error)) << error;
    std::remove(wav_path.c_str());
    return wav_samples16(wav);
}

std::vector<int16_t> render_song(double seconds, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--seconds", std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    return render_with(args);
}
