// dravo-render as a user runs it: the WAV file with its tick timeline and trace, and the inputs and
// outputs it refuses without leaving a file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "song/effect.h"
#include "tests/support/programs.h"
#include "tests/support/stream_builder.h"

namespace {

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
        {{"--song", junk, wav}, 1, "is not a well-formed packed song"},
        {{"--song", junk + ".missing", wav}, 1, "cannot read"},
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
        {{"--bogus", wav}, 2, "unknown option"},
        {{}, 2, "no output file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{dravo_render};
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
    ASSERT_EQ(run_to_end({dravo_render, "--seconds", "0.5", "--timeline", timeline, wav}), 0);
    const std::string wav_bytes = read_text(wav), timeline_text = read_text(timeline);
    ASSERT_GT(wav_bytes.size(), 44u);
    std::remove(wav.c_str());
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string expected;
    };
    const Case cases[] = {
        {"WAV", {dravo_render, "--seconds", "0.5", "-"}, wav_bytes},
        {"WAV through a pipe",
         {"/bin/sh", "-c", "'" + dravo_render + "' --seconds 0.5 - | cat"},
         wav_bytes},
        {"timeline", {dravo_render, "--seconds", "0.5", "--timeline", "-", wav}, timeline_text},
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
