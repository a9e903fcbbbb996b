// The examples run as a user runs them, on SDL's disk driver, their sound compared with
// dravo-render's, and what they print with the song's timeline.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "include/dravo.h"
#include "tests/support/cue_song.h"
#include "tests/support/played_audio.h"
#include "tests/support/programs.h"

using namespace dravo;

namespace {

const std::string pull_sdl = std::string(DRAVO_BINARY_DIR) + "/examples/pull_sdl";
// the same example built around the tests' song with EFy cues, packed at build time
const std::string pull_sdl_cues = std::string(DRAVO_BINARY_DIR) + "/pull_sdl_cues";
const std::string cue_pack = std::string(DRAVO_BINARY_DIR) + "/cue_song.pack";

size_t leading_silence(const std::vector<int16_t>& samples) {
    size_t k = 0;
    while (k < samples.size() && samples[k] == 0) ++k;
    return k / 2 * 2;
}

// What the device played, after the silence before the callback began, is the song's render from
// its first sound, frame for frame: the host's callback pulls the song without a gap. The song is
// the carried one, or the one dravo-render's extra arguments name.
void expect_the_song(const std::vector<int16_t>& heard, const std::vector<std::string>& song = {}) {
    const std::vector<int16_t> rendered =
        render_song(static_cast<double>(heard.size() / 2) / 44100.0 + 1.0, song);
    const size_t heard_start = leading_silence(heard), song_start = leading_silence(rendered);
    ASSERT_LT(heard_start, heard.size()) << "the device heard only silence";
    const size_t samples = heard.size() - heard_start;
    ASSERT_LE(song_start + samples, rendered.size());
    for (size_t k = 0; k < samples; ++k)
        ASSERT_EQ(heard[heard_start + k], rendered[song_start + k])
            << "heard frame " << (heard_start + k) / 2 << " is not the song's frame " << (song_start + k) / 2;
}

// Runs an example for two seconds on SDL's disk driver, expecting it to end well: what the
// device played, and what the example printed in *printed.
std::vector<int16_t> play_two_seconds(const std::string& example, std::string* printed) {
    const std::string audio = scratch("pull.raw"), out = scratch("pull.out"), err = scratch("pull.err");
    const pid_t pid =
        spawn({example, "2"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
    EXPECT_GT(pid, 0);
    if (pid > 0) {
        EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(err);
    }
    std::vector<int16_t> heard = read_samples(audio);
    *printed = read_text(out);
    for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
    return heard;
}

TEST(Examples, PullSdlPlaysTheCarriedSongForTheSecondsAsked) {
    std::string printed;
    const std::vector<int16_t> heard = play_two_seconds(pull_sdl, &printed);
    // two seconds of the song, give or take the device's buffers
    EXPECT_GE(heard.size() / 2, 44100u * 3 / 2);
    EXPECT_LE(heard.size() / 2, 44100u * 3);
    expect_the_song(heard);
}

TEST(Examples, PullSdlPlaysUntilCtrlC) {
    const std::string audio = scratch("pull-int.raw"), out = scratch("pull-int.out"),
                      err = scratch("pull-int.err");
    const pid_t pid =
        spawn({pull_sdl}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
    ASSERT_GT(pid, 0);
    const bool playing = wait_for(
        [&] {
            struct stat info {};
            return stat(audio.c_str(), &info) == 0 && info.st_size >= 44100 * 4;
        },
        60);
    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(err);
    ASSERT_TRUE(playing);
    expect_the_song(read_samples(audio));
    for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
}

// Built around a song with EFy cues (carried with dravo_add_song, as a user carries theirs), the
// example prints each cue as it is heard: the cues of the song's timeline from its start, in
// order, each once, with its value, channel, order, row and time; none past what the device
// played, and every one the device played before the example's last look at the events (its
// callback's worth of latency and half a second for the program's end earlier).
TEST(Examples, PullSdlPrintsTheCuesAsTheyAreHeard) {
    std::string printed_text;
    const std::vector<int16_t> heard = play_two_seconds(pull_sdl_cues, &printed_text);
    expect_the_song(heard, {"--song", cue_pack});
    constexpr uint32_t rate = 44100;
    const std::vector<int16_t> rendered = render_song(0.5, {"--song", cue_pack});
    const uint64_t played = (heard.size() - leading_silence(heard) + leading_silence(rendered)) / 2;

    struct Cue {
        double seconds;
        int value, channel, order, row;
    };
    std::vector<Cue> printed;
    std::istringstream lines(printed_text);
    for (std::string line; std::getline(lines, line);) {
        Cue c{};
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf s  cue %d  channel %d  order %d  row %d%c", &c.seconds,
                              &c.value, &c.channel, &c.order, &c.row, &rest),
                  5)
            << "not a cue: " << line;
        printed.push_back(c);
    }
    std::vector<EventTuple> cues;
    for (const EventTuple& e : expected_events(cue_song(), render_timeline(cue_pack, rate, played), played))
        if (std::get<1>(e) == DRAVO_EVENT_CUE) cues.push_back(e);
    ASSERT_LE(printed.size(), cues.size()) << "cues printed past what the device played";
    constexpr uint64_t latency = 1024, end = rate / 2;  // the example's callback; the program's end
    for (size_t k = printed.size(); k < cues.size(); ++k) {
        EXPECT_GT(std::get<0>(cues[k]) + latency + end, played)
            << "the cue at frame " << std::get<0>(cues[k]) << " was heard but not printed";
    }
    ASSERT_GE(printed.size(), 8u) << "the song's first pass and a loop";
    for (size_t k = 0; k < printed.size(); ++k) {
        const auto& [frame, kind, order, row, channel, note, instrument, value] = cues[k];
        SCOPED_TRACE(testing::Message() << "cue " << k << " at frame " << frame);
        EXPECT_EQ(std::make_tuple(printed[k].value, printed[k].channel, printed[k].order, printed[k].row),
                  std::make_tuple(value, channel + 1, order, row));
        // printed to the millisecond
        EXPECT_NEAR(printed[k].seconds, static_cast<double>(frame) / rate, 0.0005 + 1e-9);
    }
}

}  // namespace
