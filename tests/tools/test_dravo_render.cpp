// dravo-render as a user runs it: the WAV file with its tick timeline and trace, as long as the
// passes the library plays, faded out when asked, and the inputs and outputs it refuses without
// leaving a file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "include/dravo.h"
#include "song/effect.h"
#include "tests/support/programs.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// The tests' small song as an XM file and packed (dravo-pack's defaults, at build time): a pass of
// four rows that a position jump ends.
const std::string fixture_xm = std::string(DRAVO_BINARY_DIR) + "/fixture_song.xm";
const std::string fixture_pack = std::string(DRAVO_BINARY_DIR) + "/dravo_fixture_song.pack";
constexpr uint32_t rate = 44100;

// What a host of the library hears of a song file: `passes` passes pulled to their end, and the
// length of one pass.
struct LibraryPlay {
    std::vector<int16_t> samples;
    uint64_t duration = 0;
};
LibraryPlay library_play(const std::string& path, int32_t passes) {
    LibraryPlay play;
    char error[1024];
    DravoPlayer* player = dravo_open_file(path.c_str(), rate, nullptr, error, sizeof error);
    EXPECT_NE(player, nullptr) << error;
    if (player == nullptr) return play;
    play.duration = dravo_duration(player);
    dravo_set_loops(player, passes - 1);
    std::vector<int16_t> chunk(2 * 4096);
    size_t count;
    do {
        count = dravo_render(player, chunk.data(), 4096);
        play.samples.insert(play.samples.end(), chunk.begin(),
                            chunk.begin() + static_cast<ptrdiff_t>(2 * count));
    } while (count == 4096 && play.samples.size() < size_t{2} * rate * 3600);
    dravo_close(player);
    return play;
}

bool starts_with(const std::vector<int16_t>& whole, const std::vector<int16_t>& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// By default a pass of the song, from its start to where it starts over; --loops N that many: what
// the library plays with dravo_set_loops(N - 1), and the start of the song played endlessly.
TEST(DravoRender, RendersThePassesTheLibraryPlays) {
    const std::string shared = std::string(DRAVO_SOURCE_DIR) + "/../shared/xm/";
    const std::vector<std::string> songs = {
        fixture_pack,
        fixture_xm,
        std::string(DRAVO_SOURCE_DIR) + "/data/song.pack",
        shared + "libxm_position-jump.xm",  // a pass that a position jump ends
        shared + "libxm_pattern-delay.xm",
    };
    for (const std::string& song : songs) {
        SCOPED_TRACE(song);
        if (access(song.c_str(), R_OK) != 0) {
            std::printf("note: %s is absent: skipped\n", song.c_str());
            continue;
        }
        const LibraryPlay once = library_play(song, 1), twice = library_play(song, 2);
        ASSERT_GT(once.duration, 0u);
        EXPECT_EQ(once.samples.size(), 2 * once.duration);
        const double seconds = static_cast<double>(twice.samples.size() / 2) / rate + 1;
        const std::vector<int16_t> endless =
            render_with({"--song", song, "--seconds", std::to_string(seconds)});
        std::string err;
        const std::vector<int16_t> one_pass = render_with({"--song", song}, &err);
        EXPECT_EQ(one_pass.size(), 2 * once.duration);
        EXPECT_TRUE(one_pass == once.samples);
        EXPECT_TRUE(starts_with(endless, one_pass)) << "one pass is not the start of the endless song";
        if (song == fixture_xm) {  // FT2's behaviour plays it as FT2 does: the packer warns of nothing
            EXPECT_EQ(err.find("warning"), std::string::npos) << err;
        }
        const std::vector<int16_t> two_passes = render_with({"--song", song, "--loops", "2"});
        EXPECT_GT(two_passes.size(), one_pass.size());
        EXPECT_TRUE(two_passes == twice.samples);
        EXPECT_TRUE(starts_with(endless, two_passes)) << "two passes are not the start of the endless song";
    }
}

// --seconds and --loops together: whichever ends first; --seconds alone (or with --loops 0): that
// long a play of the endless song.
TEST(DravoRender, EndsWhereTheSecondsOrThePassesEnd) {
    const size_t pass = library_play(fixture_pack, 1).duration,
                 two = library_play(fixture_pack, 2).samples.size() / 2;
    ASSERT_GT(pass, 4410u) << "the fixture's pass is shorter than the cases expect";
    struct Case {
        std::vector<std::string> args;
        size_t frames;
    };
    const Case cases[] = {
        {{"--loops", "1", "--seconds", "0.1"}, 4410},
        {{"--seconds", "0.1", "--loops", "2"}, 4410},
        {{"--loops", "2", "--seconds", "1000"}, two},
        {{"--loops", "1", "--seconds", "1000"}, pass},
        {{"--seconds", "2"}, 2 * rate},
        {{"--loops", "0", "--seconds", "2"}, 2 * rate},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--song", fixture_pack};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(render_with(args).size() / 2, c.frames);
    }
}

// --fade S: the last S seconds (n frames) of what is rendered, each sample k frames into them
// scaled by (n - k) / n, rounded to the nearest; all of it when S is longer.
TEST(DravoRender, FadesTheLastSecondsOut) {
    const std::vector<int16_t> plain = render_with({"--seconds", "1"});
    const size_t frames = plain.size() / 2;
    ASSERT_EQ(frames, rate);
    struct Case {
        const char* fade;
        size_t fade_frames;
    };
    const Case cases[] = {{"0", 0}, {"0.25", rate / 4}, {"1", rate}, {"30", rate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        const std::vector<int16_t> faded = render_with({"--seconds", "1", "--fade", c.fade});
        ASSERT_EQ(faded.size(), plain.size());
        std::vector<int16_t> expected = plain;
        const size_t start = frames - c.fade_frames;
        for (size_t f = start; f < frames; ++f) {
            const auto gain = static_cast<double>(c.fade_frames - (f - start));
            for (size_t k = 2 * f; k < 2 * f + 2; ++k)  // std::round: halves away from zero
                expected[k] =
                    static_cast<int16_t>(std::round(plain[k] * gain / static_cast<double>(c.fade_frames)));
        }
        size_t differ = 0;
        for (size_t k = 0; k < plain.size(); ++k) differ += faded[k] != expected[k];
        EXPECT_EQ(differ, 0u);
    }
}

std::vector<std::string> csv_lines(const std::string& path) {
    std::istringstream text(read_text(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST(DravoRender, WritesTheWaveAndATickTimelineOfAPackedFile) {
    // two channels at speed 2; F64 (100 BPM) on the first tick, F03 (speed 3) on row 2
    SongSpec plan;
    plan.channel_count = 2;
    plan.initial_speed = 2;
    PatternSpec pattern;
    pattern.rows = 4;
    pattern.cells.resize(8);
    pattern.cells[0] = cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x64);
    pattern.cells[2 * 2 + 1] = cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x03);
    plan.patterns = {pattern};
    const std::vector<uint8_t> stream = build_stream(plan);
    const std::string pack = scratch("song.pack"), timeline = scratch("timeline.csv"),
                      trace = scratch("trace.csv");
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());

    // 0.2 s at 22,050 Hz: 4,410 frames
    const std::vector<int16_t> samples =
        render_song(0.2, {"--song", pack, "--rate", "22050", "--timeline", timeline, "--trace", trace});
    EXPECT_EQ(samples.size(), 2u * 4410);
    // 100 BPM at 22,050 Hz: 551 frames a tick, the first tick's own length already
    const std::vector<std::string> expected{"frame,order,row,tick,speed,bpm",
                                            "0,0,0,0,2,100",
                                            "551,0,0,1,2,100",
                                            "1102,0,1,0,2,100",
                                            "1653,0,1,1,2,100",
                                            "2204,0,2,0,3,100",
                                            "2755,0,2,1,3,100",
                                            "3306,0,2,2,3,100",
                                            "3857,0,3,0,3,100",
                                            "4408,0,3,1,3,100"};
    EXPECT_EQ(csv_lines(timeline), expected);
    const std::vector<std::string> traced = csv_lines(trace);
    ASSERT_EQ(traced.size(), 1u + 2 * (expected.size() - 1));
    EXPECT_EQ(traced[0].rfind("frame,order,row,tick,channel,voice,note,instrument,period,period_offset,", 0),
              0u);
    EXPECT_EQ(traced[3].rfind("551,0,0,1,0,0,", 0), 0u) << traced[3];
    EXPECT_EQ(traced[4].rfind("551,0,0,1,1,1,", 0), 0u) << traced[4];
    for (const std::string& path : {pack, timeline, trace}) std::remove(path.c_str());
}

TEST(DravoRender, RefusesBadInput) {
    const std::string junk = scratch("junk.pack");
    std::ofstream(junk) << "not a packed song";
    const std::string wav = scratch("junk.wav");
    const std::string folder = scratch("folder");
    mkdir(folder.c_str(), 0700);
    const std::string no_folder = scratch("no-folder/");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // none of them may leave a file behind: not the WAV, not a CSV
    const Case cases[] = {
        {{"--song", junk, wav}, 1, "not an XM file, nor a well-formed packed song"},
        {{"--song", junk + ".missing", wav}, 1, "No such file or directory"},
        {{"--song", folder, wav}, 1, "is a directory, not a file"},
        {{"--song", "/dev/zero", wav}, 1, "is not a regular file"},
        {{"--timeline", no_folder + "t.csv", wav}, 1, "cannot create a temporary file"},
        {{"--seconds", "0.1", "--trace", wav + ".csv", "--timeline", no_folder + "t.csv", wav},
         1,
         "cannot create a temporary file"},
        {{"--trace", folder, wav}, 1, "is a directory"},
        {{"/dev/null"}, 1, "exists and is not a regular file"},
        {{"--timeline", wav, wav}, 2, "name the same file"},
        {{"--timeline", "-", "-"}, 2, "both name standard output"},
        {{"--song", junk, "--trace", junk, wav}, 2, "name the same file"},
        {{"--rate", "100", wav}, 2, "--rate"},
        {{"--seconds", "-1", wav}, 2, "--seconds"},
        {{"--seconds", "1e-9", wav}, 2, "is not one frame"},
        {{"--seconds", "1e12", wav}, 2, "does not fit a WAV file"},
        {{"--loops", "-1", wav}, 2, "--loops wants a whole number of passes"},
        {{"--loops", "1.5", wav}, 2, "--loops wants a whole number of passes"},
        {{"--loops", "0", wav}, 2, "say how long with --seconds"},
        {{"--fade", "-1", wav}, 2, "--fade wants a number of seconds"},
        {{"--fade", "x", wav}, 2, "--fade wants a number of seconds"},
        {{wav, "--loops"}, 2, "--loops needs a value"},
        {{"--bogus", wav}, 2, "unknown option"},
        {{}, 2, "no output file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{dravo_render_program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(run_to_end(argv, nullptr, &err), c.status) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(access(wav.c_str(), F_OK), 0) << c.message;
        EXPECT_NE(access((wav + ".csv").c_str(), F_OK), 0) << c.message;
    }
    std::remove(junk.c_str());
    rmdir(folder.c_str());
}

// "-" names standard output: the WAV (its header written first with its final sizes, so that a pipe
// serves) or a table, byte for byte what a file would hold; no file named "-" appears.
TEST(DravoRender, WritesAnOutputNamedDashToStandardOutput) {
    const std::string wav = scratch("dash.wav"), timeline = scratch("dash.csv");
    ASSERT_EQ(run_to_end({dravo_render_program, "--seconds", "0.5", "--timeline", timeline, wav}), 0);
    const std::string wav_bytes = read_text(wav), timeline_text = read_text(timeline);
    ASSERT_GT(wav_bytes.size(), 44u);
    std::remove(wav.c_str());
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string expected;
    };
    const Case cases[] = {
        {"WAV", {dravo_render_program, "--seconds", "0.5", "-"}, wav_bytes},
        {"WAV through a pipe",
         {"/bin/sh", "-c", "'" + dravo_render_program + "' --seconds 0.5 - | cat"},
         wav_bytes},
        {"timeline", {dravo_render_program, "--seconds", "0.5", "--timeline", "-", wav}, timeline_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out, err;
        EXPECT_EQ(run_to_end(c.argv, &out, &err), 0) << err;
        EXPECT_TRUE(out == c.expected) << out.size() << " bytes, not " << c.expected.size();
        EXPECT_NE(access("-", F_OK), 0) << "a file named -";
    }
    EXPECT_EQ(read_text(wav), wav_bytes);
    std::remove(wav.c_str());
    std::remove(timeline.c_str());
}

}  // namespace
