#include "tests/support/played_audio.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/programs.h"

std::vector<int16_t> read_samples(const std::string& path) {
    const std::string bytes = read_text(path);
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void expect_heard_as_rendered(const std::vector<int16_t>& heard_samples, const std::vector<int16_t>& rendered,
                              size_t must_match, PlayedSong* where) {
    auto leading_silence = [](const std::vector<int16_t>& s) {
        size_t k = 0;
        while (k < s.size() && s[k] == 0) ++k;
        return k / 2;
    };
    // the file begins with whatever silence the driver wrote before the ring started
    ASSERT_GE(leading_silence(heard_samples), leading_silence(rendered));
    const size_t skip = leading_silence(heard_samples) - leading_silence(rendered);
    const size_t frames = heard_samples.size() / 2 - skip;
    const int16_t* heard = heard_samples.data() + 2 * skip;
    const size_t rendered_frames = rendered.size() / 2;
    auto same = [&](size_t f, size_t g) {
        return heard[2 * f] == rendered[2 * g] && heard[2 * f + 1] == rendered[2 * g + 1];
    };
    auto silent = [&](size_t f) { return heard[2 * f] == 0 && heard[2 * f + 1] == 0; };

    size_t f = 0, g = 0;  // heard and rendered frames
    PlayedSong played;
    played.start = skip;
    size_t song_end = frames;  // where the silence after the stop begins
    while (f < frames) {
        ASSERT_LT(g, rendered_frames) << "render too short";
        if (same(f, g)) {
            ++f;
            ++g;
            continue;
        }
        const size_t gap_start = f;
        while (f < frames && silent(f)) ++f;
        ASSERT_GT(f, gap_start) << "heard frame " << gap_start + skip << " is neither song frame " << g
                                << " nor silence: the device played something else";
        if (f == frames) {  // the silence after the stop
            song_end = gap_start;
            break;
        }
        // the song resumes where it stopped, for as long as a check can tell
        for (size_t k = 0; k < 64 && f + k < frames; ++k) {
            ASSERT_TRUE(g + k < rendered_frames && same(f + k, g + k))
                << "after " << f - gap_start << " frames of silence at heard frame " << gap_start + skip
                << ", the song does not go on at its frame " << g;
        }
        played.held_up.emplace_back(skip + gap_start, f - gap_start);
    }
    EXPECT_GE(song_end + skip, must_match) << "the device fell silent before the stop was asked for";
    if (!played.held_up.empty())
        std::printf("note: %zu stretch(es) of silence where the machine held the sound up\n",
                    played.held_up.size());
    if (where != nullptr) *where = played;
}

size_t render_frame_of_first_sound(const std::vector<int16_t>& heard_samples, const std::vector<int16_t>& rendered) {
    constexpr size_t span = 256;
    size_t first = 0;
    while (first < heard_samples.size() && heard_samples[first] == 0) ++first;
    first /= 2;
    if (2 * (first + span) > heard_samples.size()) return SIZE_MAX;
    for (size_t g = 0; 2 * (g + span) <= rendered.size(); ++g) {
        if (std::equal(heard_samples.begin() + 2 * first, heard_samples.begin() + 2 * (first + span),
                       rendered.begin() + 2 * g))
            return g;
    }
    return SIZE_MAX;
}

size_t PlayedSong::silence_before(size_t frame) const {
    size_t silence = std::min(frame, start);
    for (const auto& [first, length] : held_up)
        if (frame > first) silence += std::min(frame - first, length);
    return silence;
}

PulseServer::PulseServer(int sinks)
    : folder(scratch("pulse")),
      runtime(folder + "/run"),
      capture(folder + "/capture0.raw"),
      env{"XDG_RUNTIME_DIR=" + runtime, "HOME=" + folder + "/home",
          "PULSE_SERVER=unix:" + runtime + "/pulse/native"} {
    for (int k = 0; k < sinks; ++k) captures.push_back(folder + "/capture" + std::to_string(k) + ".raw");
}

bool PulseServer::start(std::string* error) {
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string log = folder + "/server.log";
    std::vector<std::string> argv{"/usr/bin/env", "pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1"};
    for (size_t k = 0; k < captures.size(); ++k) {
        argv.insert(argv.end(), {"-L", "module-pipe-sink file=" + folder + "/sink" + std::to_string(k) +
                                            ".fifo sink_name=cap" + std::to_string(k) +
                                            " format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes"});
    }
    if (captures.size() > 1) argv.insert(argv.end(), {"-L", "module-null-sink sink_name=park"});
    argv.insert(argv.end(), {"-L", "module-native-protocol-unix"});
    const pid_t server = spawn(argv, env, log, log, true);
    // the first process returns once the daemon is ready
    running = server > 0 && wait_exit(server, 60) == 0;
    if (!running) {
        *error = read_text(log);
        return false;
    }
    for (size_t k = 0; k < captures.size(); ++k) {
        const std::string fifo = folder + "/sink" + std::to_string(k) + ".fifo";
        readers.push_back(spawn({"/bin/cat", fifo}, {}, captures[k], folder + "/reader.err", true));
        if (readers.back() <= 0) return false;
    }
    if (captures.size() > 1) run_to_end_with({"/usr/bin/env", "pactl", "set-default-sink", "park"});
    return true;
}

std::vector<int16_t> PulseServer::heard(size_t sink) const { return read_samples(captures[sink]); }

bool PulseServer::move_newest_stream(size_t sink) const {
    const std::string list = folder + "/sink-inputs.txt";
    const pid_t pid = spawn({"/usr/bin/env", "pactl", "list", "short", "sink-inputs"}, env, list, "/dev/null", true);
    if (pid <= 0 || wait_exit(pid, 30) != 0) return false;
    // one line a stream, its index first; the newest last
    const std::string lines = read_text(list);
    const size_t last = lines.find_last_of('\n', lines.size() >= 2 ? lines.size() - 2 : 0);
    const std::string line = lines.substr(last == std::string::npos ? 0 : last + 1);
    const std::string index = line.substr(0, line.find('\t'));
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return false;
    run_to_end_with({"/usr/bin/env", "pactl", "move-sink-input", index, "cap" + std::to_string(sink)});
    return true;
}

PulseServer::~PulseServer() {
    // --kill with this server's environment reaches this server's socket alone
    if (running) run_to_end_with({"/usr/bin/env", "pulseaudio", "--kill"});
    // the daemon's exit closes the FIFOs, which ends the readers
    for (const pid_t reader : readers)
        if (reader > 0 && wait_exit(reader, 10) != 0) kill(reader, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void PulseServer::run_to_end_with(const std::vector<std::string>& argv) const {
    const pid_t pid = spawn(argv, env, "/dev/null", "/dev/null", true);
    if (pid > 0) wait_exit(pid, 30);
}
