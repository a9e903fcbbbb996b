// Steering the music through include/dravo.h: exact seeks both ways, a pass's length and the end,
// pause, master volume and mutes, and jumps on the beat; in pull mode, and pushed through the
// simulated device or a private PulseAudio server.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "data/song_data.h"
#include "include/dravo.h"
#include "lib/library_device.h"
#include "song/effect.h"
#include "tests/support/programs.h"
#include "tests/support/cue_song.h"
#include "tests/support/library_host.h"
#include "tests/support/played_audio.h"
#include "tests/support/simulated_device.h"
#include "tests/support/stream_builder.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

// libpulse, which SDL's PulseAudio driver loads, keeps an allocation to the end of the process;
// its threads hand data over through rings and atomics of its own, built without the thread
// sanitizer: what libpulse calls is not watched.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulse.so.0\ncalled_from_lib:libpulsecommon-\n";
}

namespace {

constexpr uint32_t rate = 44100;

Cell& at(PatternSpec& pattern, int channels, int row, int channel) {
    return pattern.cells[static_cast<size_t>(row * channels + channel)];
}

// Three channels that lean on every kind of memory a seek must carry: vibrato, tone portamento
// and portamento at kept speeds, arpeggio, a volume envelope with sustain, fade-out and
// auto-vibrato, E5y's finetune, the global volume and its slide, tempo and speed changes, a pattern
// loop, a pattern break and a position jump back. Orders 0 1 1 0: the jump at the end of the
// second 0 goes back to order 1, where the second pass begins.
SongSpec memory_song() {
    SongSpec plan;
    plan.channel_count = 3;
    plan.initial_speed = 4;
    plan.orders = {0, 1, 1, 0};
    InstrumentSpec saw;
    saw.samples = {alaw_saw(-16000, 320)};
    saw.samples[0].loop_type = 1;
    saw.samples[0].loop_end = 400;
    InstrumentSpec swell = saw;
    swell.volume_envelope = {{0, 64}, {10, 20}, {30, 48}, {60, 0}};
    swell.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    swell.volume_sustain_point = 2;
    swell.fadeout = 600;
    swell.vibrato_type = 0;
    swell.vibrato_depth = 6;
    swell.vibrato_rate = 9;
    swell.vibrato_sweep = 4;
    plan.instruments = {saw, swell};

    PatternSpec a;
    a.rows = 16;
    a.cells.resize(16 * 3);
    at(a, 3, 0, 0) = cell(49, 1);
    at(a, 3, 1, 0) = cell(0, 0, 0, EFFECT_VIBRATO, 0x48);
    at(a, 3, 2, 0) = cell(0, 0, 0, EFFECT_VIBRATO, 0x00);
    at(a, 3, 4, 0) = cell(56, 0, 0, EFFECT_TONE_PORTAMENTO, 0x10);
    at(a, 3, 5, 0) = cell(0, 0, 0, EFFECT_TONE_PORTAMENTO, 0x00);
    at(a, 3, 8, 0) = cell(0, 0, 0, EFFECT_ARPEGGIO, 0x37);
    at(a, 3, 10, 0) = cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_SET_FINETUNE, 8));
    at(a, 3, 12, 0) = cell(49, 1);
    at(a, 3, 14, 0) = cell(0, 0, 0, EFFECT_SPEED_TEMPO, 5);
    at(a, 3, 0, 1) = cell(37, 2);
    at(a, 3, 2, 1) = cell(0, 0, 0, EFFECT_GLOBAL_VOLUME, 0x30);
    at(a, 3, 4, 1) = cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x01);
    at(a, 3, 8, 1) = cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 0));
    at(a, 3, 10, 1) = cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 2));
    at(a, 3, 12, 1) = cell(97);
    at(a, 3, 0, 2) = cell(61, 1, 0x30);
    at(a, 3, 3, 2) = cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x60);
    at(a, 3, 6, 2) = cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x7D);
    at(a, 3, 15, 2) = cell(0, 0, 0, EFFECT_POSITION_JUMP, 0x01);
    PatternSpec b;
    b.rows = 8;
    b.cells.resize(8 * 3);
    at(b, 3, 0, 0) = cell(50, 1, 0, EFFECT_PORTAMENTO_UP, 0x02);
    at(b, 3, 1, 0) = cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0x00);
    at(b, 3, 2, 1) = cell(44, 2, 0, EFFECT_VOLUME_SLIDE, 0x02);
    at(b, 3, 6, 1) = cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x02);
    plan.patterns = {a, b};
    return plan;
}

// Two channels holding one low note of a sine, one louder than the other: a signal whose own steps
// are small, where a click would stand out.
SongSpec smooth_song() {
    SongSpec plan;
    plan.channel_count = 2;
    SampleSpec sine;
    sine.codec_data.clear();
    for (int k = 0; k < 800; ++k)
        sine.codec_data.push_back(alaw_encode(static_cast<int16_t>(std::lround(12000 * std::sin(k * 2 * M_PI / 200)))));
    sine.loop_type = 1;
    sine.loop_start = 0;
    sine.loop_end = 800;
    InstrumentSpec instrument;
    instrument.samples = {sine};
    plan.instruments = {instrument};
    PatternSpec pattern;
    pattern.rows = 64;
    pattern.cells.resize(64 * 2);
    pattern.cells[0] = cell(49, 1);
    pattern.cells[1] = cell(49, 1, 0x40);
    plan.patterns = {pattern};
    return plan;
}

// The shared songs the seeks are tried on, where the folder is there: a 24-channel song, and songs
// of position jumps, pattern delays and vibrato.
std::vector<std::string> shared_songs() {
    std::vector<std::string> picked;
    for (const std::string& path : shared_xm_files()) {
        for (const char* name : {"song_drozerix_dream_candy", "libxm_position-jump", "libxm_pattern-delay", "libxm_vibrato"})
            if (path.find(name) != std::string::npos) picked.push_back(path);
    }
    return picked;
}

bool same_frames(const std::vector<int16_t>& a, size_t a_frame, const std::vector<int16_t>& b, size_t b_frame,
                 size_t frames, std::string* where) {
    for (size_t f = 0; f < frames; ++f) {
        if (a[2 * (a_frame + f)] != b[2 * (b_frame + f)] || a[2 * (a_frame + f) + 1] != b[2 * (b_frame + f) + 1]) {
            *where = "first difference " + std::to_string(f) + " frames in";
            return false;
        }
    }
    return true;
}

// The song frames at which the timeline reaches order, row: each time it does.
std::vector<uint64_t> frames_at(const std::vector<TimelineTick>& ticks, int32_t order, int32_t row) {
    std::vector<uint64_t> frames;
    for (const TimelineTick& t : ticks)
        if (t.order == order && t.row == row && t.tick == 0) frames.push_back(t.frame);
    return frames;
}

// Seeks, forwards and backwards, each followed by two seconds pulled: equal to the uninterrupted
// render from the same frame, bit for bit, and the position at once the frame sought.
void expect_exact_seeks(const std::vector<uint8_t>& stream, const std::vector<std::pair<std::string, uint64_t>>& targets) {
    constexpr size_t span = 2 * rate;
    uint64_t last = 0;
    for (const auto& target : targets) last = std::max(last, target.second);
    DravoPlayer* reference_player = open_or_fail(stream, rate);
    const CloseAtEnd closing_reference{reference_player};
    ASSERT_NE(reference_player, nullptr);
    const std::vector<int16_t> reference = pull(reference_player, last + span, 4096);
    ASSERT_EQ(reference.size(), 2 * (last + span));

    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    pull(player, 1000, 333);  // under way before the first seek
    for (const auto& [what, frame] : targets) {
        SCOPED_TRACE(testing::Message() << what << " (frame " << frame << ")");
        ASSERT_EQ(dravo_seek(player, frame), 0);
        const size_t chunk = 1 + frame % 997;
        const std::vector<int16_t> got = pull(player, span, chunk);
        DravoPosition position{};
        ASSERT_EQ(got.size(), 2 * span);
        std::string where;
        EXPECT_TRUE(same_frames(got, 0, reference, frame, span, &where)) << where;
        dravo_position(player, &position);
        EXPECT_EQ(position.frame, frame + span - 1) << "the last frame handed out";
    }
}

TEST(DravoSeek, LandsExactlyOnAnyFrameOfASongWithMemory) {
    const SongSpec plan = memory_song();
    const std::vector<uint8_t> stream = build_stream(plan);
    const std::string pack = write_pack(stream, "memory_song.pack");
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    const uint64_t pass = dravo_duration(player);
    ASSERT_GT(pass, 0u);
    const std::vector<TimelineTick> ticks = render_timeline(pack, rate, 3 * pass);
    const std::vector<uint64_t> loop_row = frames_at(ticks, 0, 9);          // the loop plays it three times
    const std::vector<uint64_t> after_jump = frames_at(ticks, 1, 0);        // the jump back lands here
    ASSERT_GE(loop_row.size(), 3u);
    ASSERT_GE(after_jump.size(), 2u);
    EXPECT_EQ(after_jump[1], pass) << "the second pass begins where the jump lands";
    EXPECT_EQ(static_cast<uint64_t>(dravo_frame_of(player, 1, 0)), after_jump[0]);
    expect_exact_seeks(stream, {{"the start", 0},
                                {"inside a row", static_cast<uint64_t>(dravo_frame_of(player, 0, 1)) + 123},
                                {"a row's first frame", static_cast<uint64_t>(dravo_frame_of(player, 1, 0))},
                                {"inside the pattern loop's second time", loop_row[1] + 50},
                                {"after the jump back", after_jump[1] + 7},
                                {"inside the second pass", pass + pass / 2 + 1},
                                {"far ahead", 2 * pass + 4321},
                                {"back from far ahead", static_cast<uint64_t>(dravo_frame_of(player, 0, 4)) + 1}});
    std::remove(pack.c_str());
}

TEST(DravoSeek, LandsExactlyInRealSongs) {
    const std::vector<std::string> songs = shared_songs();
    if (songs.empty()) GTEST_SKIP() << "../shared/xm is absent: no real songs to seek in";
    for (const std::string& path : songs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> stream = packed_xm(path);
        ASSERT_FALSE(stream.empty());
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        const uint64_t pass = dravo_duration(player);
        ASSERT_GT(pass, 0u);
        const int64_t second_order = dravo_frame_of(player, 1, 0);
        std::vector<std::pair<std::string, uint64_t>> targets = {
            {"a third in", pass / 3 + 17}, {"inside the second pass", pass + 1000}, {"back to near the start", 4099}};
        if (second_order > 0) targets.insert(targets.begin() + 1, {"order 1's first frame", static_cast<uint64_t>(second_order)});
        expect_exact_seeks(stream, targets);
    }
}

// A table of built songs: the pass ends where the song starts over, whatever took it there; with
// loops set the song ends after them, with an END at its last frame, and dravo_render hands out
// exactly that many frames, then nothing.
TEST(DravoDuration, APassEndsWhereTheSongStartsOver) {
    // at speed 6 and 125 BPM a row lasts 6 ticks of 882 frames
    constexpr uint64_t row = 6 * 882;
    struct Case {
        const char* what;
        SongSpec plan;
        uint64_t pass;      // the first pass
        uint64_t three;     // three passes (loops 2)
    };
    auto song = [](std::vector<uint8_t> orders, std::vector<std::pair<int, Cell>> cells, int rows = 8) {
        SongSpec plan;
        plan.orders = std::move(orders);
        PatternSpec pattern;
        pattern.rows = rows;
        pattern.cells.resize(static_cast<size_t>(rows));
        for (const auto& [at_row, c] : cells) pattern.cells[static_cast<size_t>(at_row)] = c;
        plan.patterns = {pattern, pattern};
        return plan;
    };
    std::vector<Case> cases;
    cases.push_back({"the end of the order list", song({0, 1}, {}), 16 * row, 48 * row});
    {
        // restart at order 1: the later passes are order 1 alone
        SongSpec plan = song({0, 1}, {});
        plan.restart_position = 1;
        cases.push_back({"the end of the order list, restarting at order 1", plan, 16 * row, 32 * row});
    }
    {
        // B00 at row 3 of each order: back to order 0, played, after 4 rows
        cases.push_back({"a position jump back", song({0, 1}, {{3, cell(0, 0, 0, EFFECT_POSITION_JUMP, 0)}}), 4 * row,
                         12 * row});
    }
    {
        // E60 at row 1, E61 at row 3: rows 1..3 twice in every pass, no starting over
        SongSpec plan = song({0}, {{1, cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 0))},
                                   {3, cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 1))}});
        cases.push_back({"a pattern loop", plan, 11 * row, 33 * row});
    }
    {
        // D04 at row 5 breaks to row 4 of the next order: order 0's rows 0..5, order 1's 4 and 5,
        // past the order list to order 0's row 4; the later passes are four rows
        SongSpec plan = song({0, 1}, {{5, cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x04)}});
        cases.push_back({"a pattern break forward", plan, 8 * row, 16 * row});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> stream = build_stream(c.plan);
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(dravo_duration(player), c.pass);
        EXPECT_EQ(dravo_pass_end(player, 0), c.pass);
        EXPECT_EQ(dravo_pass_end(player, 2), c.three);
        for (const auto& [loops, frames] : {std::pair<int32_t, uint64_t>{0, c.pass}, {2, c.three}}) {
            SCOPED_TRACE(testing::Message() << "loops " << loops);
            dravo_set_loops(player, loops);
            ASSERT_EQ(dravo_seek(player, 0), 0);  // from the start again
            const std::vector<int16_t> got = pull(player, frames + 5000, 997);
            EXPECT_EQ(got.size() / 2, frames);
            int16_t more[2 * 16];
            EXPECT_EQ(dravo_render(player, more, 16), 0u) << "nothing after the end";
            DravoEvent events[256];
            std::vector<DravoEvent> ends, loops_seen;
            for (size_t n; (n = dravo_events(player, events, 256)) > 0;)
                for (size_t k = 0; k < n; ++k) {
                    if (events[k].kind == DRAVO_EVENT_END) ends.push_back(events[k]);
                    if (events[k].kind == DRAVO_EVENT_LOOP) loops_seen.push_back(events[k]);
                }
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_EQ(ends[0].frame, frames - 1) << "END at the last frame";
            EXPECT_EQ(loops_seen.size(), static_cast<size_t>(loops)) << "a LOOP where each later pass begins";
            EXPECT_EQ(dravo_ended(player), 1);
            DravoPosition position{};
            dravo_position(player, &position);
            EXPECT_EQ(position.frame, frames - 1) << "the position holds at the last frame";
        }
    }
}

// The real songs: one pass lasts as long as libopenmpt's get_duration_seconds says, within a
// thousandth (each player rounds a tick's length its own way: dravo to whole frames through
// single-precision constants), save where libopenmpt reads what FT2 does not; played once, a song hands out
// exactly that many frames, with its END on the last.
TEST(DravoDuration, RealSongsLastAsLongAsLibopenmptSaysAndEndThere) {
    const std::vector<std::string> songs = shared_xm_files();
    if (songs.empty()) GTEST_SKIP() << "../shared/xm is absent: no real songs to measure";
    struct Differs {
        const char* name;
        const char* why;
    };
    const Differs differ[] = {
        {"edge_openmpt_test.xm",
         "OpenMPT's own tempo mode in the file's extension chunks ('modern', six rows a beat), which FT2 "
         "and dravo do not read: without those chunks libopenmpt says 8.630 s and dravo 8.631 s"},
    };
    for (const std::string& path : songs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = read_bytes(path);
        openmpt_module* reference =
            openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
        ASSERT_NE(reference, nullptr);
        const double expected = openmpt_module_get_duration_seconds(reference);
        openmpt_module_destroy(reference);

        const std::vector<uint8_t> stream = packed_xm(path);
        ASSERT_FALSE(stream.empty());
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        const uint64_t pass = dravo_duration(player);
        const double seconds = static_cast<double>(pass) / rate;
        const Differs* known = nullptr;
        for (const Differs& d : differ)
            if (path.find(d.name) != std::string::npos) known = &d;
        if (known != nullptr) {
            EXPECT_GT(std::fabs(seconds - expected), expected / 100) << "expected to differ: " << known->why;
        } else {
            EXPECT_NEAR(seconds, expected, expected / 1000) << "dravo " << seconds << " s, libopenmpt " << expected;
        }

        dravo_set_loops(player, 0);
        std::vector<DravoEvent> ends;
        std::vector<int16_t> chunk(2 * 8192);
        uint64_t handed = 0;
        for (size_t got; (got = dravo_render(player, chunk.data(), 8192)) > 0;) {
            handed += got;
            DravoEvent events[512];
            for (size_t n; (n = dravo_events(player, events, 512)) > 0;)
                for (size_t k = 0; k < n; ++k)
                    if (events[k].kind == DRAVO_EVENT_END) ends.push_back(events[k]);
            ASSERT_LE(handed, pass) << "played past its end";
        }
        EXPECT_EQ(handed, pass);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].frame, pass - 1);
        EXPECT_EQ(dravo_ended(player), 1);
    }
}

// With a latency declared, what the host's output still holds is heard as silence follows it:
// while paused the position reaches the last frame handed out; after the end (or a seek past it)
// the end comes, with its event, once the latency has played out; a seek while paused is taken
// up by the next pull and read at once.
TEST(DravoPause, PulledWithALatencyTheSilenceAfterAPauseOrTheEndPlaysItOut) {
    constexpr uint32_t latency = 441;
    const std::vector<uint8_t> stream = build_stream(cue_song());
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    dravo_set_latency(player, latency);
    const auto heard = [&] {  // the last frame heard
        DravoPosition position{};
        dravo_position(player, &position);
        return position.frame;
    };
    pull(player, rate, 1000);
    EXPECT_EQ(heard(), rate - latency - 1);
    ASSERT_EQ(dravo_pause(player, 1), 0);
    pull(player, 300, 300);
    EXPECT_EQ(heard(), rate - latency + 300 - 1) << "the latency plays out while paused";
    pull(player, 300, 300);
    EXPECT_EQ(heard(), rate - 1) << "and no further than what was handed out";
    ASSERT_EQ(dravo_seek(player, 5000), 0);
    pull(player, 100, 100);
    EXPECT_EQ(heard(), 5000u) << "a seek while paused";
    ASSERT_EQ(dravo_pause(player, 0), 0);

    const uint64_t pass = dravo_duration(player);
    dravo_set_loops(player, 0);
    for (const uint64_t target : {pass - 2000, pass + 3000}) {
        SCOPED_TRACE(testing::Message() << "from frame " << target);
        ASSERT_EQ(dravo_seek(player, target), 0);
        int16_t chunk[2 * 256];
        size_t song = 0, calls = 0;
        for (size_t got; (got = dravo_render(player, chunk, 256)) > 0;) song += got;
        EXPECT_EQ(song, target < pass ? pass - target : 0);
        // (past the end, the end is heard where the seek took the output: at once)
        if (target < pass) {
            EXPECT_EQ(dravo_ended(player), 0) << "the latency still holds the end";
        }
        std::vector<DravoEvent> ends;
        const auto read_ends = [&] {
            DravoEvent events[64];
            for (size_t n; (n = dravo_events(player, events, 64)) > 0;)
                for (size_t k = 0; k < n; ++k)
                    if (events[k].kind == DRAVO_EVENT_END) ends.push_back(events[k]);
        };
        while (dravo_ended(player) == 0 && ++calls < 10) {
            EXPECT_EQ(dravo_render(player, chunk, 256), 0u);
            read_ends();
        }
        read_ends();
        EXPECT_EQ(dravo_ended(player), 1);
        EXPECT_EQ(ends.size(), 1u);
        EXPECT_EQ(heard(), target < pass ? pass - 1 : target);
    }
}

// Seeking past the end of the last pass reads the frame, renders nothing, and is the end heard:
// just past it (in the segment where the song ends) and far past it.
TEST(DravoDuration, ASeekPastTheEndRendersNothing) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    const uint64_t pass = dravo_duration(player);
    dravo_set_loops(player, 0);
    int16_t frames[2 * 64];
    for (const uint64_t beyond : {uint64_t{0}, uint64_t{5}, uint64_t{777}, uint64_t{3} * rate}) {
        SCOPED_TRACE(testing::Message() << "past the end by " << beyond);
        ASSERT_EQ(dravo_seek(player, pass + beyond), 0);
        EXPECT_EQ(dravo_render(player, frames, 64), 0u);
        DravoPosition position{};
        dravo_position(player, &position);
        EXPECT_EQ(position.frame, pass + beyond);
        EXPECT_EQ(dravo_ended(player), 1);
        DravoEvent events[64];
        const size_t count = dravo_events(player, events, 64);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(events[0].kind, DRAVO_EVENT_END);
        EXPECT_EQ(events[0].frame, pass + beyond);
    }
    // and back inside the song, it plays again
    ASSERT_EQ(dravo_seek(player, pass - 100), 0);
    EXPECT_EQ(dravo_render(player, frames, 64), 64u);
    EXPECT_EQ(pull(player, 1000, 100).size() / 2, 36u);
}

// Pulled while paused: silence, and the song stands; resumed, it goes on with the very next frame.
TEST(DravoPause, PulledWhilePausedGivesSilenceAndTheSongStands) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    DravoPlayer* reference_player = open_or_fail(stream, rate);
    const CloseAtEnd closing_reference{reference_player};
    const std::vector<int16_t> reference = pull(reference_player, 3 * rate, 4096);
    std::vector<int16_t> got = pull(player, rate, 777);
    ASSERT_EQ(dravo_pause(player, 1), 0);
    EXPECT_EQ(dravo_paused(player), 1);
    const std::vector<int16_t> silence = pull(player, rate / 2, 500);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](int16_t s) { return s == 0; }));
    DravoPosition position{};
    dravo_position(player, &position);
    EXPECT_EQ(position.frame, rate - 1) << "the song stands while paused";
    ASSERT_EQ(dravo_pause(player, 0), 0);
    const std::vector<int16_t> after = pull(player, 2 * rate, 777);
    got.insert(got.end(), after.begin(), after.end());
    EXPECT_TRUE(got == reference) << "resumed with the very next frame, no repeat and no skip";
}

// A volume change and a mute are heard from the next segment the engine renders, never before,
// and ramp: no frame steps further from the song as it was than its own step and the ramp's.
TEST(DravoVolume, VolumeAndMutesRampWithoutAClick) {
    const std::vector<uint8_t> stream = build_stream(smooth_song());
    DravoPlayer* reference_player = open_or_fail(stream, rate);
    const CloseAtEnd closing_reference{reference_player};
    ASSERT_NE(reference_player, nullptr);
    const std::vector<int16_t> reference = pull(reference_player, 2 * rate, 4096);
    constexpr size_t segment = 884;
    constexpr size_t asked_at = 10 * segment + 300;  // inside a segment
    struct Case {
        const char* what;
        float volume;
        uint32_t frames;
        int32_t mute;  // a channel to mute, or -1
    };
    for (const Case& c : {Case{"volume 0 at once", 0.0f, 0, -1}, Case{"volume 0.25 over 2000 frames", 0.25f, 2000, -1},
                          Case{"channel 0 muted", 1.0f, 0, 0}, Case{"channel 1 muted", 1.0f, 0, 1}}) {
        SCOPED_TRACE(c.what);
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        std::vector<int16_t> got = pull(player, asked_at, 100);
        if (c.mute >= 0) {
            dravo_mute(player, c.mute, 1);
        } else {
            dravo_set_volume(player, c.volume, c.frames);
        }
        const std::vector<int16_t> rest = pull(player, 2 * rate - asked_at, 100);
        got.insert(got.end(), rest.begin(), rest.end());
        // the segment in hand is as it was rendered: the change begins with the next
        const size_t change = 11 * segment;
        std::string where;
        EXPECT_TRUE(same_frames(got, 0, reference, 0, change, &where)) << "changed before it was rendered: " << where;
        EXPECT_FALSE(same_frames(got, 0, reference, 0, change + 200, &where)) << "no change was heard";
        // the largest step the ramp allows: the song's own step plus the ramp's share of its peak
        const int32_t ramp = c.frames > 0 ? static_cast<int32_t>(c.frames) : 128;
        int32_t peak = 0;
        for (const int16_t s : reference) peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
        for (size_t f = change + 1; f < got.size() / 2; ++f) {
            for (int side = 0; side < 2; ++side) {
                const int32_t step = got[2 * f + side] - got[2 * (f - 1) + side];
                const int32_t own = reference[2 * f + side] - reference[2 * (f - 1) + side];
                ASSERT_LE(std::abs(step), std::abs(own) + peak / ramp + 2)
                    << "a click at frame " << f << " (side " << side << ")";
            }
        }
        if (c.mute < 0 && c.volume == 0.0f) {
            for (size_t k = 2 * (change + 128); k < got.size(); ++k) ASSERT_EQ(got[k], 0) << "silence after the ramp";
        }
    }
}

// A jump on the beat lands on the row asked for, at the first row boundary that is a multiple of
// `every` (every 0: the end of the pattern) after the call; the audio before it is the song's as it
// was; the ROW event there names where it went.
TEST(DravoJump, LandsOnTheRowAskedForAtTheBoundaryAskedFor) {
    // memory_song at speed 4 and 125 BPM: rows of 4 ticks of 882 frames at its start
    const std::vector<uint8_t> stream = build_stream(memory_song());
    const std::vector<int16_t> reference = [&] {
        DravoPlayer* player = open_or_fail(stream, rate);
        std::vector<int16_t> out = pull(player, 3 * rate, 4096);
        dravo_close(player);
        return out;
    }();
    struct Case {
        int32_t every;
        int32_t landing_row;  // the row of order 0 at whose start the jump is made
    };
    constexpr size_t asked_at = 2 * 3528 + 100;  // inside row 2
    for (const Case c : {Case{1, 3}, Case{4, 4}, Case{0, 16}}) {
        SCOPED_TRACE(testing::Message() << "every " << c.every);
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        const int64_t boundary = c.landing_row < 16 ? dravo_frame_of(player, 0, c.landing_row) : dravo_frame_of(player, 1, 0);
        ASSERT_GT(boundary, static_cast<int64_t>(asked_at));
        std::vector<int16_t> got = pull(player, asked_at, 100);
        DravoEvent events[64];
        while (dravo_events(player, events, 64) > 0) {}
        ASSERT_EQ(dravo_jump(player, 1, 5, c.every), 0);
        const std::vector<int16_t> rest = pull(player, static_cast<size_t>(boundary) + 2000 - asked_at, 100);
        got.insert(got.end(), rest.begin(), rest.end());
        std::string where;
        EXPECT_TRUE(same_frames(got, 0, reference, 0, static_cast<size_t>(boundary), &where)) << where;
        std::vector<DravoEvent> rows;
        for (size_t n; (n = dravo_events(player, events, 64)) > 0;)
            for (size_t k = 0; k < n; ++k)
                if (events[k].kind == DRAVO_EVENT_ROW) rows.push_back(events[k]);
        ASSERT_FALSE(rows.empty());
        const auto landed = std::find_if(rows.begin(), rows.end(), [](const DravoEvent& e) { return e.order == 1; });
        ASSERT_NE(landed, rows.end()) << "never went to order 1";
        EXPECT_EQ(landed->row, 5);
        EXPECT_EQ(landed->frame, static_cast<uint64_t>(boundary)) << "on the row boundary";
        for (auto e = rows.begin(); e != landed; ++e) EXPECT_EQ(e->order, 0) << "a row of order 0 before it";
    }
    char error[64];
    (void)error;
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    EXPECT_EQ(dravo_jump(player, 4, 0, 1), -1) << "past the order list";
    EXPECT_EQ(dravo_jump(player, 1, 8, 1), -1) << "past the pattern's rows";
    EXPECT_EQ(dravo_jump(player, 1, 0, -1), -1);
}

// Pushed through the simulated device: a seek drops what the ring holds and the device plays the
// song from the frame sought, exactly; the position reads that frame once it is heard, never
// before.
TEST(DravoPushSteer, ASeekWhilePlayingIsHeardAfterWhatTheDeviceHolds) {
    const std::vector<uint8_t> stream = build_stream(memory_song());
    DravoPlayer* reference_player = open_or_fail(stream, rate);
    const CloseAtEnd closing_reference{reference_player};
    const std::vector<int16_t> reference = pull(reference_player, 4 * rate, 4096);
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    simulated_device_install();
    dravo_use_device(player, &simulated_audio_device);
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    std::vector<int16_t> buffer(2 * 1000);
    const auto take = [&](uint32_t frames) {
        std::vector<int16_t> out;
        while (out.size() < 2 * frames) {
            if (!wait_for([] { return simulated_device.committed.load() > simulated_device.position.load(); }, 20)) break;
            const auto left = static_cast<uint32_t>(frames - out.size() / 2);
            const uint32_t copied = simulated_device_take(buffer.data(), std::min<uint32_t>(1000, left));
            out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * copied);
        }
        return out;
    };
    const std::vector<int16_t> before = take(20000);
    std::string where;
    ASSERT_TRUE(same_frames(before, 0, reference, 0, 20000, &where)) << where;
    constexpr uint64_t target = 100000;
    ASSERT_EQ(dravo_seek(player, target), 0);
    ASSERT_TRUE(wait_for([] { return simulated_device.discards > 0; }, 20)) << "the render thread took the seek";
    // the device holds nothing after what it played: what it plays next is the frame sought
    DravoPosition position{};
    dravo_position(player, &position);
    EXPECT_LE(position.frame, target);
    const std::vector<int16_t> after = take(30000);
    EXPECT_TRUE(same_frames(after, 0, reference, target, 30000, &where)) << where;
    dravo_position(player, &position);
    EXPECT_EQ(position.frame, target + 30000 - 1);
    dravo_stop(player);
}

// Pushed through the simulated device and paused: the device takes nothing while held and the
// song stands; resumed, it goes on with the very next frame. A seek while paused is heard first
// thing on resuming.
TEST(DravoPushSteer, PauseHoldsTheDeviceAndASeekWhilePausedIsHeardOnResuming) {
    const std::vector<uint8_t> stream = build_stream(memory_song());
    DravoPlayer* reference_player = open_or_fail(stream, rate);
    const CloseAtEnd closing_reference{reference_player};
    const std::vector<int16_t> reference = pull(reference_player, 4 * rate, 4096);
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    simulated_device_install();
    dravo_use_device(player, &simulated_audio_device);
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    std::vector<int16_t> heard(2 * 2000);
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(wait_for([] { return simulated_device.committed.load() >= simulated_device.position.load() + 4 * 2000; }, 20));
        ASSERT_EQ(simulated_device_take(heard.data(), 2000), 2000u);
    }
    ASSERT_EQ(dravo_pause(player, 1), 0);
    EXPECT_TRUE(simulated_device.paused.load());
    std::vector<int16_t> held(2 * 1000);
    EXPECT_EQ(simulated_device_take(held.data(), 1000), 0u) << "held: the device takes nothing";
    ASSERT_EQ(dravo_pause(player, 0), 0);
    std::vector<int16_t> next(2 * 3000);
    ASSERT_EQ(simulated_device_take(next.data(), 3000), 3000u);
    std::string where;
    EXPECT_TRUE(same_frames(next, 0, reference, 10000, 3000, &where)) << "resumed: " << where;
    // sought while paused: resumed, the frame sought comes first
    ASSERT_EQ(dravo_pause(player, 1), 0);
    ASSERT_EQ(dravo_seek(player, 50000), 0);
    ASSERT_TRUE(wait_for([] { return simulated_device.discards > 0; }, 20));
    ASSERT_TRUE(wait_for([] { return simulated_device.committed.load() > simulated_device.position.load() + 4000; }, 20));
    ASSERT_EQ(dravo_pause(player, 0), 0);
    ASSERT_EQ(simulated_device_take(next.data(), 3000), 3000u);
    EXPECT_TRUE(same_frames(next, 0, reference, 50000, 3000, &where)) << "after the seek: " << where;
    dravo_stop(player);
}

// Through a private PulseAudio server: paused for half a second and resumed, the sink played the
// render with one stretch of silence where the pause was.
TEST(DravoPushSteer, PausedThroughPulseAudioTheSinkPlaysTheRenderWithOneGap) {
    if (!installed("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed: no audio server to play through";
    PulseServer pulse;
    std::string complaint;
    ASSERT_TRUE(pulse.start(&complaint)) << "the private PulseAudio server did not start: " << complaint;
    std::vector<std::string> environment = pulse.env;
    environment.push_back("SDL_AUDIODRIVER=pulseaudio");
    const ScopedEnvironment scoped(environment);
    const std::vector<uint8_t> stream = build_stream(cue_song());
    const std::string pack = write_pack(stream, "cue_song.pack");
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    const auto heard_frame = [&] {
        DravoPosition position{};
        dravo_position(player, &position);
        return position.frame;
    };
    ASSERT_TRUE(wait_for([&] { return heard_frame() > rate; }, 20));
    ASSERT_EQ(dravo_pause(player, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what the server held plays out
    const uint64_t paused_at = heard_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(heard_frame(), paused_at) << "the position holds while paused";
    ASSERT_EQ(dravo_pause(player, 0), 0);
    ASSERT_TRUE(wait_for([&] { return heard_frame() > paused_at + rate; }, 20));
    const size_t played_before_stop = pulse.heard().size() / 2;
    close_now(player);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<int16_t> heard = pulse.heard();
    PlayedSong played;
    expect_heard_as_rendered(heard, render_song(static_cast<double>(heard.size() / 2) / rate + 1.0, {"--song", pack}),
                             played_before_stop, &played);
    ASSERT_FALSE(HasFatalFailure());
    const size_t long_gaps = static_cast<size_t>(std::count_if(
        played.held_up.begin(), played.held_up.end(), [](const auto& gap) { return gap.second >= rate / 3; }));
    EXPECT_EQ(long_gaps, 1u) << "one stretch of silence where the pause was";
    std::remove(pack.c_str());
}

// A drawing thread asks where the music is while the control thread plays, seeks, pauses, stops
// and plays again: the positions it reads go back only where a seek went back. Under the thread
// sanitizer, the check that the two threads share nothing unguarded.
TEST(DravoThreads, AnotherThreadReadsWhileTheControlThreadSteers) {
    const std::vector<uint8_t> stream = build_stream(memory_song());
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    simulated_device_install();
    dravo_use_device(player, &simulated_audio_device);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        DravoEvent events[32];
        while (!done.load()) {
            DravoPosition position{};
            dravo_position(player, &position);
            dravo_events(player, events, 32);
            dravo_events_lost(player);
            reads += 1;
        }
    });
    std::thread device([&] {
        std::vector<int16_t> buffer(2 * 256);
        while (!done.load()) {
            simulated_device_take(buffer.data(), 256);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    char error[256] = "";
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        dravo_seek(player, 30000 + 10000 * static_cast<uint64_t>(round));
        dravo_set_volume(player, 0.5f, 100);
        dravo_mute(player, 1, round % 2);
        dravo_jump(player, 1, 2, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        dravo_pause(player, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dravo_pause(player, 0);
        dravo_stop(player);
    }
    done = true;
    reader.join();
    device.join();
    EXPECT_GT(reads.load(), 10);
}

// The control thread saves where the music is while the render thread plays and a drawing thread
// reads; each state restores into a stopped player of the same song. Under the thread sanitizer,
// the check that a save between two segments shares nothing unguarded.
TEST(DravoThreads, SavedWhilePlayingBesideAReadingThread) {
    const std::vector<uint8_t> stream = build_stream(memory_song());
    DravoPlayer* player = open_or_fail(stream, rate);
    DravoPlayer* restored = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    const CloseAtEnd closing_restored{restored};
    ASSERT_NE(player, nullptr);
    ASSERT_NE(restored, nullptr);
    simulated_device_install();
    dravo_use_device(player, &simulated_audio_device);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        DravoEvent events[32];
        while (!done.load()) {
            DravoPosition position{};
            dravo_position(player, &position);
            dravo_events(player, events, 32);
        }
    });
    std::thread device([&] {
        std::vector<int16_t> buffer(2 * 256);
        while (!done.load()) {
            simulated_device_take(buffer.data(), 256);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    std::vector<std::vector<uint8_t>> states;
    for (int k = 0; k < 8; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (k == 4) dravo_seek(player, 40000);
        std::vector<uint8_t> state(dravo_save(player, nullptr, 0));
        state.resize(dravo_save(player, state.data(), state.size()));
        states.push_back(std::move(state));
    }
    dravo_stop(player);
    done = true;
    reader.join();
    device.join();
    for (const std::vector<uint8_t>& state : states) {
        ASSERT_FALSE(state.empty());
        EXPECT_EQ(dravo_restore(restored, state.data(), state.size(), error, sizeof error), 0) << error;
    }
}

}  // namespace
