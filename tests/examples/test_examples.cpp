// The examples run as a user runs them, on SDL's disk driver, their sound compared with
// dravo-render's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/programs.h"

namespace {

const std::string pull_sdl = std::string(DRAVO_BINARY_DIR) + "/examples/pull_sdl";

std::vector<int16_t> read_samples(const std::string& path) {
    const std::string bytes = read_text(path);
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

size_t leading_silence(const std::vector<int16_t>& samples) {
    size_t k = 0;
    while (k < samples.size() && samples[k] == 0) ++k;
    return k / 2 * 2;
}

// What the device played, after the silence before the callback began, is the song's render from
// its first sound, frame for frame: the host's callback pulls the song without a gap.
void expect_the_song(const std::vector<int16_t>& heard) {
    const std::vector<int16_t> rendered = render_song(static_cast<double>(heard.size() / 2) / 44100.0 + 1.0);
    const size_t heard_start = leading_silence(heard), song_start = leading_silence(rendered);
    ASSERT_LT(heard_start, heard.size()) << "the device heard only silence";
    const size_t samples = heard.size() - heard_start;
    ASSERT_LE(song_start + samples, rendered.size());
    for (size_t k = 0; k < samples; ++k)
        ASSERT_EQ(heard[heard_start + k], rendered[song_start + k])
            << "heard frame " << (heard_start + k) / 2 << " is not the song's frame " << (song_start + k) / 2;
}

TEST(Examples, PullSdlPlaysTheCarriedSongForTheSecondsAsked) {
    const std::string audio = scratch("pull.raw"), out = scratch("pull.out"), err = scratch("pull.err");
    const pid_t pid =
        spawn({pull_sdl, "2"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, out, err, true);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(err);
    const std::vector<int16_t> heard = read_samples(audio);
    // two seconds of the song, give or take the device's buffers
    EXPECT_GE(heard.size() / 2, 44100u * 3 / 2);
    EXPECT_LE(heard.size() / 2, 44100u * 3);
    expect_the_song(heard);
    for (const std::string& path : {audio, out, err}) std::remove(path.c_str());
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

}  // namespace
