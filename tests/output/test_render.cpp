// The segment renderer: ticks at the frames where they fall due, the elapsed-time counter and the
// sync entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/timing.h"
#include "mixer/voice.h"
#include "output/output.h"
#include "output/player.h"
#include "output/render.h"

namespace {

struct TickSeen {
    int32_t segment;     // segment_index while the tick ran
    int32_t elapsed_ms;  // the song's counter when the tick began
};

// The song's tick handler in these tests: records the tick and sets the next tick's length
// from a list (the last length repeats), as a tempo change would.
struct TickRecorder {
    std::vector<TickSeen> ticks;
    std::vector<int32_t> lengths{882};
    size_t next = 0;
};
TickRecorder recorder;

void record_tick(Song* song) {
    recorder.ticks.push_back({segment_index, song->elapsed_ms});
    song->frames_per_tick = recorder.lengths[std::min(recorder.next, recorder.lengths.size() - 1)];
    recorder.next += 1;
}

class Render : public testing::Test {
protected:
    Song song{};

    void SetUp() override {
        output_derive_timing(44100);
        mixer_reset_voices();
        recorder = TickRecorder{};
        song.initial_speed = 6;
        song.initial_bpm = 125;
        song.tick_handler = record_tick;
    }
    void TearDown() override {
        player_stop();
        output_close();  // no device is open: gives back the ring
    }
    // Primes the ring (segments 0 to 5) with the given tick lengths.
    void prime(std::vector<int32_t> lengths) {
        recorder.lengths = std::move(lengths);
        player_prepare(&song, 192);
    }
};

TEST_F(Render, PrimingRunsSevenTicksAndLeavesTheCountdownAt870) {
    prime({882});
    ASSERT_EQ(segment_count(), 6);
    // ticks at frames 0, 882, 1764, ..., 5292: the first at the first frame
    std::vector<int32_t> segments, elapsed;
    for (const TickSeen& t : recorder.ticks) {
        segments.push_back(t.segment);
        elapsed.push_back(t.elapsed_ms);
    }
    EXPECT_EQ(segments, (std::vector<int32_t>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(elapsed, (std::vector<int32_t>{0, 20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(song.tick_frames_left, 870);
    EXPECT_EQ(song.elapsed_ms, 120);
    EXPECT_EQ(segment_index, 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(int32_t{sync_table[k].elapsed_ms}, 20 * (k + 1)) << "entry " << k;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mix_buffer) % 16, 0u);
}

TEST_F(Render, TicksFallWhereTheirLengthsPutThem) {
    struct Case {
        const char* what;
        std::vector<int32_t> lengths;
        std::vector<int> ticks_per_segment;  // segments 0 to 5
        std::vector<int32_t> frames_left;    // tick_frames_left after each segment
    };
    const Case cases[] = {
        {"125 BPM", {882}, {2, 1, 1, 1, 1, 1}, {880, 878, 876, 874, 872, 870}},
        // a tick longer than a segment: segments inside it are one chunk with no tick
        {"32 BPM", {3445}, {1, 0, 0, 1, 0, 0}, {2561, 1677, 793, 3354, 2470, 1586}},
        // a tick that ends on the segment's last frame: the next one runs at the next first frame
        {"segment-long ticks", {884}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        // the length read after each tick is that tick's own: ticks at 0, 500, 1500, 1800, 3800
        {"tempo changes", {500, 1000, 300, 2000}, {2, 1, 1, 0, 1, 0}, {616, 32, 1148, 264, 1380, 496}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = TickRecorder{};
        recorder.lengths = c.lengths;
        player_prepare(&song, 192);
        // render the same six segments again one by one from a fresh song state
        player_reset(&song, 192);
        recorder = TickRecorder{};
        recorder.lengths = c.lengths;
        for (int k = 0; k < 6; ++k) {
            const size_t before = recorder.ticks.size();
            render_segment();
            EXPECT_EQ(static_cast<int>(recorder.ticks.size() - before), c.ticks_per_segment[k])
                << "segment " << k;
            EXPECT_EQ(song.tick_frames_left, c.frames_left[k]) << "segment " << k;
        }
        player_stop();
        output_close();
    }
}

TEST_F(Render, ElapsedTimeIsRoundedChunkByChunk) {
    prime({882});
    std::vector<int32_t> elapsed;
    for (int k = 0; k < 6; ++k) elapsed.push_back(int32_t{sync_table[k].elapsed_ms});
    for (int k = 0; k < 6; ++k) {
        render_segment();
        elapsed.push_back(int32_t{sync_table[k].elapsed_ms});
    }
    // the 24-frame remainder of the twelfth segment is the first short chunk to round to 1 ms
    EXPECT_EQ(elapsed, (std::vector<int32_t>{20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 241}));
}

TEST_F(Render, SyncEntryKeepsTheLowEightBitsOfPositionAndRow) {
    prime({882});
    song.order_position = 0x1234;
    song.row = 0x1FF;
    song.elapsed_ms = -5000;
    render_segment();
    EXPECT_EQ(sync_table[0].order_position, 0x34);
    EXPECT_EQ(sync_table[0].row, 0xFF);
    EXPECT_EQ(int32_t{sync_table[0].elapsed_ms}, -5000 + 20);
}

TEST_F(Render, WritesOnlyItsOwnSegmentOfTheBuffers) {
    prime({882});
    for (int32_t k = 0; k < ring_frames * 2; ++k) {
        ring_buffer[k] = 0x5555;
        mix_buffer[k] = 7.0f;
    }
    segment_index = 2;
    render_segment();  // no voice is playing: the segment is silence
    EXPECT_EQ(segment_index, 3);
    for (int32_t k = 0; k < ring_frames * 2; ++k) {
        const bool inside = k >= 2 * 2 * segment_frames && k < 2 * 3 * segment_frames;
        ASSERT_EQ(ring_buffer[k], inside ? 0 : 0x5555) << "sample " << k;
        ASSERT_EQ(mix_buffer[k], inside ? 0.0f : 7.0f) << "sample " << k;
    }
    segment_index = 5;
    render_segment();
    EXPECT_EQ(segment_index, 0);
}

}  // namespace
