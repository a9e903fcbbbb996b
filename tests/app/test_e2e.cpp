// dravo as a user runs it: in a terminal (tmux) with SDL's disk audio driver and through a real
// audio server (a private PulseAudio), stopped by Escape or by a signal, its audio compared with
// dravo-render's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "tests/support/played_audio.h"
#include "tests/support/programs.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

namespace {

const std::string banner = "dravo - bedre enn deg i hvertfall!!";
const std::string dravo = std::string(DRAVO_BINARY_DIR) + "/dravo";
const std::string dravo_pack = std::string(DRAVO_BINARY_DIR) + "/dravo-pack";
constexpr int segment_frames = 884;  // at 44,100 Hz

off_t file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// A tmux server of the test's own (its own socket), never the user's.
struct Tmux {
    std::string socket = "dravo-e2e-" + std::to_string(getpid());
    ~Tmux() { run_to_end({"/usr/bin/env", "tmux", "-L", socket, "kill-server"}); }
    int command(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"/usr/bin/env", "tmux", "-L", socket, "-f", "/dev/null"});
        return run_to_end(args, out);
    }
    std::string pane() {
        std::string text;
        command({"capture-pane", "-p", "-t", "e2e"}, &text);
        return text;
    }
};

// A script for a terminal: dravo (with song, when not empty, and option) on SDL's disk driver
// writing to audio, then its exit status and whether the terminal's settings came back; then it
// stays.
void write_terminal_script(const std::string& script, const std::string& audio, const std::string& song = "",
                           const std::string& option = "") {
    std::ofstream s(script);
    s << "before=$(stty -g)\n"
      << "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" << audio << "' '" << dravo << "'"
      << (song.empty() ? "" : " '" + song + "'") << (option.empty() ? "" : " " + option) << "\n"
      << "status=$?\n"
      << "after=$(stty -g)\n"
      << "printf '[status=%d]' $status\n"
      << "[ \"$before\" = \"$after\" ] && printf '[terminal restored]'\n"
      << "printf '\\n[done]\\n'\n"
      << "exec sleep 600\n";
}

TEST(EndToEnd, EscapeInATerminalEndsPlaybackAndTheDeviceHeardTheSong) {
    const std::string audio = scratch("escape.raw");
    const std::string script = scratch("escape.sh");
    write_terminal_script(script, audio);
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find(banner) != std::string::npos; }, 60)) << tmux.pane();
    const off_t second = 44100 * 4;
    ASSERT_TRUE(wait_for([&] { return file_size(audio) >= second; }, 60)) << "no audio reached the device";

    // other keys, escape sequences among them, do not end the wait and are not echoed
    for (const char* key : {"Up", "F5", "a", "M-x", "Enter"}) tmux.command({"send-keys", "-t", "e2e", key});
    const off_t before_keys = file_size(audio);
    ASSERT_TRUE(wait_for([&] { return file_size(audio) >= before_keys + second; }, 60));
    EXPECT_EQ(tmux.pane().find("[done]"), std::string::npos) << "a key other than Escape ended playback";

    const size_t played_before_escape = static_cast<size_t>(file_size(audio)) / 4;
    tmux.command({"send-keys", "-t", "e2e", "Escape"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();

    std::istringstream lines(tmux.pane());
    std::string first, second_line;
    std::getline(lines, first);
    std::getline(lines, second_line);
    EXPECT_EQ(first, banner + "[status=0][terminal restored]");
    EXPECT_EQ(second_line, "[done]");

    const std::vector<int16_t> heard = read_samples(audio);
    std::remove(audio.c_str());
    std::remove(script.c_str());
    const double seconds = static_cast<double>(heard.size() / 2) / 44100.0 + 1.0;
    expect_heard_as_rendered(heard, render_song(seconds), played_before_escape);
}

size_t first_sound_frame(const std::vector<int16_t>& samples) {
    size_t k = 0;
    while (k < samples.size() && samples[k] == 0) ++k;
    return k / 2;
}

// The real-time path a desktop takes: SDL's PulseAudio driver to a server that plays on the
// system clock. What the server played is the offline render bit for bit, from its first
// sounding frame up to the stop.
TEST(EndToEnd, PlaysThroughAPulseAudioServerAsRendered) {
    if (!installed("pulseaudio"))
        GTEST_SKIP() << "pulseaudio is not installed: no audio server to play through";
    PulseServer pulse;
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << "the private PulseAudio server did not start: " << error;

    const std::string script = scratch("pulse.sh");
    {
        std::ofstream s(script);
        for (const std::string& assignment : pulse.env) s << "export " << assignment << "\n";
        // libpulse keeps an allocation to the end, which the leak checker of a sanitizer build reports
        s << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n";
        s << "SDL_AUDIODRIVER=pulseaudio '" << dravo << "'\n"
          << "printf '[status=%d]\\n[done]\\n' $?\n"
          << "exec sleep 600\n";
    }
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find(banner) != std::string::npos; }, 60)) << tmux.pane();
    // the server plays silence until dravo's stream begins; then two seconds of the song
    ASSERT_TRUE(wait_for(
        [&] {
            const std::vector<int16_t> heard = pulse.heard();
            return heard.size() / 2 >= first_sound_frame(heard) + 2 * 44100;
        },
        60))
        << "the server played no sound";
    const size_t played_before_escape = pulse.heard().size() / 2;
    tmux.command({"send-keys", "-t", "e2e", "Escape"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    EXPECT_NE(tmux.pane().find(banner + "[status=0]"), std::string::npos) << tmux.pane();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what the server still had queued

    const std::vector<int16_t> heard = pulse.heard();
    std::remove(script.c_str());
    const double seconds = static_cast<double>(heard.size() / 2) / 44100.0 + 1.0;
    expect_heard_as_rendered(heard, render_song(seconds), played_before_escape);
}

TEST(EndToEnd, SignalsEndPlaybackCleanlyWithoutATerminal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string audio = scratch("signal.raw"), out = scratch("signal.out"),
                          err = scratch("signal.err");
        const pid_t pid =
            spawn({dravo}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
        ASSERT_GT(pid, 0);
        const bool playing = wait_for([&] { return file_size(audio) >= 44100 * 2; }, 60);
        const size_t played = static_cast<size_t>(file_size(audio)) / 4;
        kill(pid, signal_number);
        EXPECT_EQ(wait_exit(pid, 60), 0);
        ASSERT_TRUE(playing);
        EXPECT_EQ(read_text(out), banner);
        EXPECT_EQ(read_text(err), "");
        const std::vector<int16_t> heard = read_samples(audio);
        const double seconds = static_cast<double>(heard.size() / 2) / 44100.0 + 1.0;
        expect_heard_as_rendered(heard, render_song(seconds), played);
        std::remove(audio.c_str());
        std::remove(out.c_str());
        std::remove(err.c_str());
    }
}

// The handlers are in place before the banner shows: a signal sent as soon as it is visible ends
// the program as cleanly as one sent while it plays.
TEST(EndToEnd, SignalsAtStartEndPlaybackCleanly) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string audio = scratch("early.raw"), out = scratch("early.out"),
                          err = scratch("early.err");
        const pid_t pid =
            spawn({dravo}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
        ASSERT_GT(pid, 0);
        while (read_text(out).empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(pid, signal_number);
        EXPECT_EQ(wait_exit(pid, 60), 0);
        EXPECT_EQ(read_text(out), banner);
        EXPECT_EQ(read_text(err), "");
        for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
    }
}

// The test song as an XM file and as dravo-pack pack made it at build time (with its defaults).
const std::string fixture_xm = std::string(DRAVO_BINARY_DIR) + "/fixture_song.xm";
const std::string fixture_pack = std::string(DRAVO_BINARY_DIR) + "/dravo_fixture_song.pack";

// A player built around another song (the tests' small song, packed from its XM at build time, as
// -DDRAVO_SONG= does) plays that song: what its device heard is dravo-render --song of the pack.
TEST(EndToEnd, APlayerBuiltWithAnotherSongCarriesIt) {
    const std::string fixture_player = std::string(DRAVO_BINARY_DIR) + "/dravo-fixture";
    const std::string audio = scratch("fixture.raw"), out = scratch("fixture.out"),
                      err = scratch("fixture.err");
    const pid_t pid =
        spawn({fixture_player}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
    ASSERT_GT(pid, 0);
    const bool playing = wait_for([&] { return file_size(audio) >= 44100 * 2; }, 60);
    const size_t played = static_cast<size_t>(file_size(audio)) / 4;
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 60), 0);
    ASSERT_TRUE(playing);
    EXPECT_EQ(read_text(out), banner);
    const std::vector<int16_t> heard = read_samples(audio);
    const double seconds = static_cast<double>(heard.size() / 2) / 44100.0 + 1.0;
    const std::vector<int16_t> rendered = render_song(seconds, {"--song", fixture_pack});
    expect_heard_as_rendered(heard, rendered, played);
    EXPECT_NE(rendered, render_song(seconds)) << "the fixture sounds like the carried song";
    std::remove(audio.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
}

// dravo's command line as a user types it, without a terminal: the songs it plays (heard as
// dravo-render renders them; an XM as its packed form), and the ones it refuses before any sound.
TEST(EndToEnd, CommandLineCases) {
    const std::string corrupt = scratch("corrupt.pack"), folder = scratch("folder");
    {
        const std::string pack = read_text(fixture_pack);
        std::ofstream(corrupt, std::ios::binary) << pack.substr(0, pack.size() - 1);
    }
    mkdir(folder.c_str(), 0755);
    // an XM that dravo-pack unpack wrote from a song of dravo's own behaviour plays with it again,
    // and its packer warns where that behaviour differs from FT2's
    const std::string own = scratch("own.xm");
    {
        XmSong song = small_xm_song();
        song.tracker = unpacked_dravo_tracker;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(xm_write(song, &bytes, &error)) << error;
        std::ofstream(own, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;      // all of standard output
        const char* message;  // in standard error; nullptr: standard error stays empty
        std::string heard;    // the song the device played, as dravo-render --song takes it; "-": none
    };
    const Case cases[] = {
        {"no song", {}, 0, banner, nullptr, ""},
        {"packed song", {fixture_pack}, 0, banner, nullptr, fixture_pack},
        // FT2's behaviour, nothing to warn of; its samples kept whole, as dravo-render plays the XM
        {"XM song", {fixture_xm}, 0, banner, nullptr, fixture_xm},
        {"XM song of dravo's own behaviour", {own}, 0, banner, "warning: plays differently: panning is mirrored", own},
        {"missing file", {fixture_pack + ".missing"}, 1, "", "No such file or directory", "-"},
        {"corrupt file", {corrupt}, 1, "", "not an XM file, nor a well-formed packed song", "-"},
        {"folder", {folder}, 1, "", "is a directory", "-"},
        {"help", {"--help"}, 0, "usage: dravo [SONG]", nullptr, "-"},
        {"unknown option", {"--loud"}, 2, "", "unknown option --loud", "-"},
        {"loops without a number", {fixture_pack, "--loops"}, 2, "", "--loops needs a number of passes", "-"},
        {"loops below 0", {"--loops", "-1", fixture_pack}, 2, "", "--loops wants a number of passes", "-"},
        {"loops not a number", {"--loops", "two"}, 2, "", "--loops wants a number of passes", "-"},
        {"endless loops", {"--loops", "0", fixture_pack}, 0, banner, nullptr, fixture_pack},
        {"two songs", {fixture_pack, fixture_pack}, 2, "", "one song at a time", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string audio = scratch("args.raw"), out = scratch("args.out"), err = scratch("args.err");
        std::remove(audio.c_str());
        std::vector<std::string> argv{dravo};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t pid = spawn(argv, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
        ASSERT_GT(pid, 0);
        size_t played = 0;
        if (c.heard != "-") {
            EXPECT_TRUE(wait_for([&] { return file_size(audio) >= 44100 * 2; }, 60)) << read_text(err);
            played = static_cast<size_t>(file_size(audio)) / 4;
            kill(pid, SIGTERM);
        }
        EXPECT_EQ(wait_exit(pid, 60), c.status);
        if (c.out.find("usage") == 0)
            EXPECT_EQ(read_text(out).rfind(c.out, 0), 0u) << read_text(out);
        else
            EXPECT_EQ(read_text(out), c.out);
        if (c.message == nullptr)
            EXPECT_EQ(read_text(err), "");
        else
            EXPECT_NE(read_text(err).find(c.message), std::string::npos) << read_text(err);
        if (c.heard == "-") {
            EXPECT_EQ(file_size(audio), 0) << "sound before the song was refused";
        } else {
            const std::vector<int16_t> heard = read_samples(audio);
            const double seconds = static_cast<double>(heard.size() / 2) / 44100.0 + 1.0;
            std::vector<std::string> song;
            if (!c.heard.empty()) song = {"--song", c.heard};
            expect_heard_as_rendered(heard, render_song(seconds, song), played);
        }
        for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
    }
    std::remove(corrupt.c_str());
    std::remove(own.c_str());
    rmdir(folder.c_str());
}

// With a song on a terminal, the line under the banner follows the order, row and time that are
// sounding, in place; Escape ends it and leaves the terminal as it was.
TEST(EndToEnd, StatusLineFollowsTheSongInATerminal) {
    const std::string audio = scratch("status.raw");
    const std::string script = scratch("status.sh");
    write_terminal_script(script, audio, fixture_pack);
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    const auto status_line = [&] {
        std::istringstream lines(tmux.pane());
        std::string first, second;
        std::getline(lines, first);
        std::getline(lines, second);
        return first == banner ? second : std::string();
    };
    ASSERT_TRUE(wait_for([&] { return status_line().rfind("order ", 0) == 0; }, 60)) << tmux.pane();
    const std::string early = status_line();
    EXPECT_NE(early.find(" row "), std::string::npos) << early;
    // it moves on with the sound, twice: an in-place update, not a single redraw
    std::string moved;
    EXPECT_TRUE(wait_for(
        [&] {
            moved = status_line();
            return !moved.empty() && moved != early;
        },
        60))
        << "the status line stays at " << early;
    const off_t later = file_size(audio) + 44100 * 4;  // one more second of sound
    ASSERT_TRUE(wait_for([&] { return file_size(audio) >= later; }, 60));
    EXPECT_TRUE(wait_for(
        [&] {
            const std::string now = status_line();
            return !now.empty() && now != moved;
        },
        10))
        << "the status line stays at " << moved;
    tmux.command({"send-keys", "-t", "e2e", "Escape"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    std::istringstream lines(tmux.pane());
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(first, banner);
    EXPECT_EQ(second.rfind("order ", 0), 0u) << second;
    EXPECT_EQ(third, "[status=0][terminal restored]");
    std::remove(audio.c_str());
    std::remove(script.c_str());
}

// In a terminal narrower than the status line, the line is cut to fit and redrawn in place: no
// wrapped rest that piles up a line at each redraw, also after the terminal is made narrower still
// (the terminal's own rewrap of the line then standing leaves one line above it).
TEST(EndToEnd, StatusLineStaysOnOneLineInANarrowTerminal) {
    const std::string audio = scratch("narrow.raw");
    const std::string script = scratch("narrow.sh");
    write_terminal_script(script, audio, fixture_pack);
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "20", "-y", "20", "sh " + script}), 0);
    const auto lines = [&] {
        std::istringstream text(tmux.pane());
        std::vector<std::string> shown;
        for (std::string line; std::getline(text, line);)
            if (!line.empty()) shown.push_back(line);
        return shown;
    };
    // the banner wraps once, the status line below it
    const auto status_line = [&] {
        const std::vector<std::string> shown = lines();
        return shown.size() == 3 ? shown[2] : std::string();
    };
    ASSERT_TRUE(wait_for([&] { return status_line().rfind("order ", 0) == 0; }, 60)) << tmux.pane();
    const std::string early = status_line();
    std::string moved;
    ASSERT_TRUE(wait_for(
        [&] {
            moved = status_line();
            return !moved.empty() && moved != early;
        },
        60))
        << tmux.pane();
    EXPECT_LE(moved.size(), 19u) << moved;
    EXPECT_EQ(moved.rfind("order   0  row ", 0), 0u) << moved;
    const off_t later = file_size(audio) + 44100 * 4;  // a second more: five redraws
    ASSERT_TRUE(wait_for([&] { return file_size(audio) >= later; }, 60));
    EXPECT_EQ(lines().size(), 3u) << tmux.pane();

    ASSERT_EQ(tmux.command({"resize-window", "-t", "e2e", "-x", "12"}), 0);
    const off_t resized = file_size(audio) + 44100 * 4;
    ASSERT_TRUE(wait_for([&] { return file_size(audio) >= resized; }, 60));
    const std::vector<std::string> narrow = lines();
    ASSERT_FALSE(narrow.empty());
    EXPECT_LE(narrow.back().size(), 11u) << tmux.pane();
    EXPECT_EQ(narrow.back().rfind("order", 0), 0u) << tmux.pane();
    const off_t after = file_size(audio) + 44100 * 4;
    ASSERT_TRUE(wait_for([&] { return file_size(audio) >= after; }, 60));
    EXPECT_EQ(lines(), narrow) << "the status line piles up after the resize";
    tmux.command({"send-keys", "-t", "e2e", "Escape"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    std::remove(audio.c_str());
    std::remove(script.c_str());
}

// With --meters, under the status line, a bar per channel ('#' where it sounds, '.' where not)
// moves with the notes heard; Escape leaves the lines standing and the terminal as it was. Without
// a terminal the option changes nothing.
TEST(EndToEnd, MetersMoveWithTheNotesInATerminal) {
    const std::string song = std::string(DRAVO_SOURCE_DIR) + "/data/song.pack";
    const std::string audio = scratch("meters.raw");
    const std::string script = scratch("meters.sh");
    write_terminal_script(script, audio, song, "--meters");
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    const auto shown = [&] {
        std::istringstream text(tmux.pane());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    };
    // the song's eight channels, four cells each
    const auto is_meters = [](const std::string& line) {
        if (line.size() != 8 * 5 - 1) return false;
        for (size_t k = 0; k < line.size(); ++k) {
            const bool gap = k % 5 == 4;
            if (gap ? line[k] != ' ' : line[k] != '#' && line[k] != '.') return false;
        }
        return true;
    };
    const auto meters_line = [&] {
        const std::vector<std::string> lines = shown();
        return lines.size() >= 3 && lines[0] == banner && lines[1].rfind("order ", 0) == 0 ? lines[2]
                                                                                           : std::string();
    };
    ASSERT_TRUE(wait_for([&] { return is_meters(meters_line()); }, 60)) << tmux.pane();
    // over three seconds of sound: many pictures, bars that rise and fall
    std::vector<std::string> seen;
    const off_t later = file_size(audio) + 3 * 44100 * 4;
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string now = meters_line();
            EXPECT_TRUE(is_meters(now)) << tmux.pane();
            if (seen.empty() || seen.back() != now) seen.push_back(now);
            return file_size(audio) >= later;
        },
        60));
    size_t sounding = 0, fell = 0;
    for (size_t k = 0; k < seen.size(); ++k) {
        if (seen[k].find('#') != std::string::npos) ++sounding;
        if (k > 0 && std::count(seen[k].begin(), seen[k].end(), '#') <
                         std::count(seen[k - 1].begin(), seen[k - 1].end(), '#'))
            ++fell;
    }
    EXPECT_GE(seen.size(), 5u) << "the meters hardly move";
    EXPECT_GE(sounding, 3u);
    EXPECT_GE(fell, 2u) << "no bar falls off";

    tmux.command({"send-keys", "-t", "e2e", "Escape"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    const std::vector<std::string> lines = shown();
    ASSERT_GE(lines.size(), 4u) << tmux.pane();
    EXPECT_EQ(lines[0], banner);
    EXPECT_EQ(lines[1].rfind("order ", 0), 0u) << lines[1];
    EXPECT_TRUE(is_meters(lines[2])) << lines[2];
    EXPECT_EQ(lines[3], "[status=0][terminal restored]");
    std::remove(audio.c_str());
    std::remove(script.c_str());

    // without a terminal: the banner alone, as without the option
    const std::string out = scratch("meters.out"), err = scratch("meters.err");
    const pid_t pid = spawn({dravo, "--meters", song}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio},
                            out, err, true);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for([&] { return file_size(audio) >= 44100 * 2; }, 60));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 60), 0);
    EXPECT_EQ(read_text(out), banner);
    EXPECT_EQ(read_text(err), "");
    for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
}

// The screen's lines in a terminal, and the status line under the banner (empty until it shows).
std::vector<std::string> pane_lines(Tmux& tmux) {
    std::istringstream text(tmux.pane());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}
std::string status_line(Tmux& tmux) {
    const std::vector<std::string> lines = pane_lines(tmux);
    return lines.size() >= 2 && lines[0] == banner ? lines[1] : std::string();
}

// Whether the last `frames` frames the device took are all silent.
bool silent_tail(const std::string& audio, size_t frames) {
    const std::vector<int16_t> heard = read_samples(audio);
    if (heard.size() < 2 * frames) return false;
    return std::all_of(heard.end() - static_cast<ptrdiff_t>(2 * frames), heard.end(),
                       [](int16_t s) { return s == 0; });
}

// With a song on a terminal, the keys steer what is heard, and the status line says how: the
// tests' song, whose two channels never fall silent for half a second, silenced by a pause, by
// muting both channels and by the volume at 0, and heard again after each; q ends it.
TEST(EndToEnd, KeysPauseMuteAndSetTheVolume) {
    const std::string audio = scratch("keys.raw");
    const std::string script = scratch("keys.sh");
    write_terminal_script(script, audio, fixture_pack);
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    ASSERT_TRUE(wait_for([&] { return status_line(tmux).rfind("order ", 0) == 0; }, 60)) << tmux.pane();
    constexpr size_t half_second = 22050;
    const auto sounding = [&] { return wait_for([&] { return !silent_tail(audio, half_second); }, 20); };
    const auto silenced = [&] { return wait_for([&] { return silent_tail(audio, half_second); }, 20); };
    ASSERT_TRUE(sounding());
    const auto shows = [&](const std::string& part) {
        return wait_for([&] { return status_line(tmux).find(part) != std::string::npos; }, 20);
    };
    const auto press = [&](std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "e2e"});
        tmux.command(keys);
    };
    struct Step {
        std::vector<std::string> keys;
        std::string shown;   // in the status line after them
        std::string hidden;  // not in it
        bool silent;         // what is heard after them
    };
    const Step steps[] = {
        {{"-", "-", "-"}, "  vol 70%", "paused", false},
        {{"+", "+", "+", "+", "+"}, "  vol 100%", "muted", false},  // no further than 100%
        {{"1"}, "  muted 1", "muted 1 ", false},
        {{"2", "0"}, "  muted 1 2", "muted 1 2 ", true},  // the song has no channel 10
        {{"1", "2"}, "  vol 100%", "muted", false},
        {{"Space"}, "  paused", "muted", true},
        {{"Space"}, "  vol 100%", "paused", false},
        {{"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}, "  vol 0%", "paused", true},
        {{"+"}, "  vol 10%", "paused", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.keys));
        press(step.keys);
        EXPECT_TRUE(shows(step.shown)) << status_line(tmux);
        EXPECT_EQ(status_line(tmux).find(step.hidden), std::string::npos) << status_line(tmux);
        EXPECT_TRUE(step.silent ? silenced() : sounding()) << (step.silent ? "still heard" : "not heard");
    }
    press({"q"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    const std::vector<std::string> lines = pane_lines(tmux);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[status=0][terminal restored]");
    std::remove(audio.c_str());
    std::remove(script.c_str());
}

// The status line's time in tenths of a second ("m:ss.t" after the row), -1 when there is none.
int tenths_shown(const std::string& line) {
    int order = 0, row = 0, minutes = 0, seconds = 0, tenths = 0;
    if (std::sscanf(line.c_str(), "order %d row %d %d:%d.%d", &order, &row, &minutes, &seconds, &tenths) != 5)
        return -1;
    return (minutes * 60 + seconds) * 10 + tenths;
}
int order_shown(const std::string& line) {
    int order = -1;
    return std::sscanf(line.c_str(), "order %d", &order) == 1 ? order : -1;
}

// Right and Left move 5 s on from what is heard (presses in a row add up; back no further than the
// start), Down and Up to the start of the next and previous order position, whether the terminal
// sends the arrows as ESC [ or, in its application mode, ESC O.
TEST(EndToEnd, ArrowKeysMoveThroughTheSong) {
    const std::string song = std::string(DRAVO_SOURCE_DIR) + "/data/song.pack";
    const std::string audio = scratch("arrows.raw");
    const std::string script = scratch("arrows.sh");
    write_terminal_script(script, audio, song);
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    const auto now = [&] { return tenths_shown(status_line(tmux)); };
    ASSERT_TRUE(wait_for([&] { return now() >= 10; }, 60)) << tmux.pane();
    const auto press = [&](std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "e2e"});
        tmux.command(keys);
    };
    // each move: the keys, then the time the line shows lies in [low, high] of the time before them
    // (the song plays on meanwhile)
    struct Move {
        std::vector<std::string> keys;
        int low, high;  // tenths of a second, from the time before
    };
    const Move moves[] = {
        {{"Right"}, 45, 80},
        {{"Right", "Right"}, 95, 130},
        {{"-H", "1b", "4f", "43"}, 45, 80},  // ESC O C
        {{"Left"}, -55, -20},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(testing::PrintToString(move.keys));
        const int before = now();
        press(move.keys);
        EXPECT_TRUE(wait_for(
            [&] {
                const int shown = now();
                return shown >= before + move.low && shown <= before + move.high;
            },
            20))
            << "from " << before << " to " << status_line(tmux);
    }
    press({"Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left"});
    EXPECT_TRUE(wait_for([&] { return now() >= 0 && now() < 30; }, 20))
        << "not back at the start: " << status_line(tmux);

    const auto order_is = [&](int order) {
        return wait_for([&] { return order_shown(status_line(tmux)) == order; }, 20);
    };
    ASSERT_TRUE(order_is(0)) << status_line(tmux);
    press({"Down"});
    EXPECT_TRUE(order_is(1)) << status_line(tmux);
    press({"-H", "1b", "4f", "42"});  // ESC O B
    EXPECT_TRUE(order_is(2)) << status_line(tmux);
    press({"Up"});
    EXPECT_TRUE(order_is(1)) << status_line(tmux);
    press({"Up", "Up"});  // no order before the first: it stays there
    EXPECT_TRUE(order_is(0)) << status_line(tmux);

    tmux.command({"send-keys", "-t", "e2e", "Escape"});
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    EXPECT_NE(tmux.pane().find("[status=0][terminal restored]"), std::string::npos) << tmux.pane();
    std::remove(audio.c_str());
    std::remove(script.c_str());
}

// --loops N plays N passes, then ends with status 0 by itself: what the device heard is
// dravo-render --loops N, then silence; also for the carried song, and in a terminal, which it
// leaves as it was.
TEST(EndToEnd, LoopsPlaysThePassesAndEnds) {
    const std::string fixture_player = std::string(DRAVO_BINARY_DIR) + "/dravo-fixture";
    struct Case {
        std::vector<std::string> argv;
        const char* passes;
        std::string song;  // as dravo-render takes it
    };
    const Case cases[] = {
        {{dravo, "--loops", "2", fixture_pack}, "2", fixture_pack},
        {{dravo, fixture_xm, "--loops", "1"}, "1", fixture_xm},
        {{fixture_player, "--loops", "3"}, "3", fixture_pack},
    };
    const auto sounding_frames = [](const std::vector<int16_t>& samples) {
        size_t count = 0;
        for (size_t k = 0; k + 1 < samples.size(); k += 2) count += samples[k] != 0 || samples[k + 1] != 0;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const std::string audio = scratch("loops.raw"), out = scratch("loops.out"),
                          err = scratch("loops.err");
        const pid_t pid =
            spawn(c.argv, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(err);
        EXPECT_EQ(read_text(out), banner);
        const std::vector<int16_t> heard = read_samples(audio);
        std::vector<int16_t> rendered = render_with({"--song", c.song, "--loops", c.passes});
        const size_t sounding = sounding_frames(rendered);
        // the passes, then silence: every sounding frame rendered was heard, and nothing more
        rendered.resize(rendered.size() + heard.size());
        expect_heard_as_rendered(heard, rendered, 0);
        EXPECT_EQ(sounding_frames(heard), sounding);
        for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
    }

    const std::string audio = scratch("loops.raw"), script = scratch("loops.sh");
    write_terminal_script(script, audio, fixture_pack, "--loops 3");
    Tmux tmux;
    ASSERT_EQ(tmux.command({"new-session", "-d", "-s", "e2e", "-x", "160", "-y", "20", "sh " + script}), 0);
    ASSERT_TRUE(wait_for([&] { return tmux.pane().find("[done]") != std::string::npos; }, 60)) << tmux.pane();
    const std::vector<std::string> lines = pane_lines(tmux);
    ASSERT_GE(lines.size(), 3u) << tmux.pane();
    EXPECT_EQ(lines[1].rfind("order ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "[status=0][terminal restored]");
    std::remove(audio.c_str());
    std::remove(script.c_str());
}

// --version: each program's name and the one version of them all.
TEST(EndToEnd, EveryProgramSaysTheVersion) {
    std::string version;
    for (const std::string& program : {dravo, dravo_pack, dravo_render_program}) {
        std::string out, err;
        EXPECT_EQ(run_to_end({program, "--version"}, &out, &err), 0) << err;
        const std::string name = program.substr(program.rfind('/') + 1);
        ASSERT_EQ(out.rfind(name + " ", 0), 0u) << out;
        const std::string said = out.substr(name.size() + 1);
        int major = -1, minor = -1, patch = -1;
        char end = 0;
        EXPECT_EQ(std::sscanf(said.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &end), 4) << said;
        EXPECT_EQ(end, '\n');
        if (version.empty()) version = said;
        EXPECT_EQ(said, version) << name << " says another version";
    }
}

// A device that cannot open, whether SDL has no such driver or ALSA finds no card (an empty ALSA
// configuration stands in for a machine without one): one line of ours on stderr and nothing of
// the audio libraries' own.
TEST(EndToEnd, DeviceThatCannotOpenIsReportedWithAFailingStatus) {
    const std::string no_card = scratch("no-card.conf");
    std::ofstream(no_card).close();
    const std::vector<std::vector<std::string>> environments = {
        {"SDL_AUDIODRIVER=no-such-driver"},
        {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + no_card},
    };
    for (const std::vector<std::string>& environment : environments) {
        SCOPED_TRACE(environment.back());
        const std::string out = scratch("nodevice.out"), err = scratch("nodevice.err");
        const pid_t pid = spawn({dravo}, environment, out, err, true);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_exit(pid, 60), 1);
        EXPECT_EQ(read_text(out), banner);
        const std::string message = read_text(err);
        EXPECT_EQ(message.rfind("\ndravo: the audio device cannot be opened: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n', 1), message.size() - 1) << "more than one line:\n" << message;
        std::remove(out.c_str());
        std::remove(err.c_str());
    }
    std::remove(no_card.c_str());
}

// What a program prints on standard output that does not arrive (a full disk, a closed stream) is
// a failure: status 1 and the reason on standard error, as the system's own tools do. No output
// file is left by a run that failed.
TEST(EndToEnd, LostStandardOutputFailsWithTheReason) {
    const std::string xm = scratch("lost.xm"), pack = scratch("lost.pack"), wav = scratch("lost.wav");
    struct Case {
        const char* program;  // as it names itself in messages
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"dravo", {dravo, "--help"}},
        {"dravo-pack", {dravo_pack, "--help"}},
        {"dravo-render", {dravo_render_program, "--help"}},
        {"dravo-pack", {dravo_pack, "check", fixture_pack}},
        {"dravo-pack", {dravo_pack, "unpack", fixture_pack, xm}},
        {"dravo-pack", {dravo_pack, "pack", fixture_xm, pack}},
        {"dravo-render", {dravo_render_program, "--seconds", "0.5", "-"}},
        {"dravo-render", {dravo_render_program, "--seconds", "0.5", "--timeline", "-", wav}},
    };
    const std::pair<std::string, const char*> outputs[] = {{"/dev/full", "No space left on device"},
                                                           {"", "Bad file descriptor"}};
    for (const Case& c : cases) {
        for (const auto& [out, reason] : outputs) {
            SCOPED_TRACE(c.argv[1] + (out.empty() ? " with standard output closed" : " > " + out));
            const std::string err = scratch("lost.err");
            const pid_t pid = spawn(c.argv, {}, out, err, true);
            ASSERT_GT(pid, 0);
            EXPECT_EQ(wait_exit(pid, 120), 1);
            std::string message = read_text(err);
            ASSERT_FALSE(message.empty());
            message.pop_back();
            message = message.substr(message.rfind('\n') + 1);  // the last line
            EXPECT_EQ(message.rfind(std::string(c.program) + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
            EXPECT_NE(access(wav.c_str(), F_OK), 0) << "a WAV file left by a failed run";
            for (const std::string& path : {err, xm, pack}) std::remove(path.c_str());
        }
    }
}

}  // namespace
