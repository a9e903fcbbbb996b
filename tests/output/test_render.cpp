// The segment renderer: ticks at the frames where they fall due, the elapsed-time counter and the
// sync entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/timing.h"
#include "data/song_data.h"
#include "output/player.h"
#include "output/render.h"

using namespace dravo;

namespace {

struct TickSeen {
    int32_t segment;     // the segment the tick ran in, counted from the song's start
    int32_t elapsed_ms;  // the song's counter when the tick began
};

// The player's tick handler in these tests: records the tick and sets its length from a list (the
// last length repeats), as a tempo change on it would.
struct TickRecorder {
    std::vector<TickSeen> ticks;
    std::vector<int32_t> lengths{882};
    size_t next = 0;
};

void record_tick(Player* player, void* user, const TickReport&) {
    auto* recorder = static_cast<TickRecorder*>(user);
    recorder->ticks.push_back(
        {static_cast<int32_t>(player->render_frames / static_cast<uint64_t>(player->timing.segment_frames)),
         player->replayer.elapsed_ms});
    player->replayer.frames_per_tick = recorder->lengths[std::min(recorder->next, recorder->lengths.size() - 1)];
    recorder->next += 1;
}

class Render : public testing::Test {
protected:
    Song song{};
    Player player{};
    TickRecorder recorder;

    void SetUp() override {
        song.initial_speed = 6;
        song.initial_bpm = 125;
        ASSERT_TRUE(player_init(&player, &song, timing_derive(44100)));
        player.tick_handler = record_tick;
        player.tick_user = &recorder;
    }
    void TearDown() override { player_close(&player); }
    // From the song's start, renders segments 0 to 5 with the given tick lengths; the elapsed
    // count after each.
    std::vector<int32_t> prime(std::vector<int32_t> lengths) {
        recorder = TickRecorder{};
        recorder.lengths = std::move(lengths);
        player_rewind(&player);
        std::vector<int32_t> elapsed;
        for (int k = 0; k < 6; ++k) {
            render_segment(&player);
            elapsed.push_back(player.replayer.elapsed_ms);
        }
        return elapsed;
    }
};

TEST_F(Render, SixSegmentsRunSevenTicksAndLeaveTheCountdownAt870) {
    const std::vector<int32_t> elapsed_after = prime({882});
    ASSERT_EQ(timing_segment_count(player.timing), 6);
    // ticks at frames 0, 882, 1764, ..., 5292: the first at the first frame
    std::vector<int32_t> segments, elapsed;
    for (const TickSeen& t : recorder.ticks) {
        segments.push_back(t.segment);
        elapsed.push_back(t.elapsed_ms);
    }
    EXPECT_EQ(segments, (std::vector<int32_t>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(elapsed, (std::vector<int32_t>{0, 20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(player.replayer.tick_frames_left, 870);
    EXPECT_EQ(player.replayer.elapsed_ms, 120);
    EXPECT_EQ(player.render_frames, 6u * 884);
    EXPECT_EQ(elapsed_after, (std::vector<int32_t>{20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(player.mix) % 16, 0u);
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
        player_rewind(&player);
        for (int k = 0; k < 6; ++k) {
            const size_t before = recorder.ticks.size();
            render_segment(&player);
            EXPECT_EQ(static_cast<int>(recorder.ticks.size() - before), c.ticks_per_segment[k])
                << "segment " << k;
            EXPECT_EQ(player.replayer.tick_frames_left, c.frames_left[k]) << "segment " << k;
        }
    }
}

TEST_F(Render, ElapsedTimeIsRoundedChunkByChunk) {
    std::vector<int32_t> elapsed = prime({882});
    for (int k = 0; k < 6; ++k) {
        render_segment(&player);
        elapsed.push_back(player.replayer.elapsed_ms);
    }
    // the 24-frame remainder of the twelfth segment is the first short chunk to round to 1 ms
    EXPECT_EQ(elapsed, (std::vector<int32_t>{20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 241}));
}

// The segment goes into the player's own buffer, whole, silence where no voice plays.
TEST_F(Render, WritesTheWholeSegment) {
    prime({882});
    const int32_t segment_frames = player.timing.segment_frames;
    for (int32_t k = 0; k < segment_frames * 2; ++k) player.pcm[k] = 0x5555;
    render_segment(&player);  // no voice is playing: the segment is silence
    EXPECT_EQ(player.pcm_frames, segment_frames);
    for (int32_t k = 0; k < segment_frames * 2; ++k) ASSERT_EQ(player.pcm[k], 0) << "sample " << k;
}

// Two players of one song at two rates, rendered in turns, each as it renders alone: nothing of
// one reaches the other.
TEST(RenderPlayers, TwoPlayersOfOneSongRenderAsEachAlone) {
    char error[song_error_size] = "";
    Song* song = song_load(song_packed, error, sizeof error);
    ASSERT_NE(song, nullptr) << error;
    auto render_alone = [&](int32_t rate, int segments) {
        Player alone{};
        EXPECT_TRUE(player_init(&alone, song, timing_derive(rate)));
        std::vector<int16_t> out;
        for (int k = 0; k < segments; ++k) {
            render_segment(&alone);
            out.insert(out.end(), alone.pcm, alone.pcm + 2 * alone.timing.segment_frames);
        }
        player_close(&alone);
        return out;
    };
    const std::vector<int16_t> first_alone = render_alone(44100, 300);
    const std::vector<int16_t> second_alone = render_alone(48000, 300);
    Player players[2]{};
    ASSERT_TRUE(player_init(&players[0], song, timing_derive(44100)));
    ASSERT_TRUE(player_init(&players[1], song, timing_derive(48000)));
    std::vector<int16_t> out[2];
    for (int k = 0; k < 300; ++k) {
        for (Player& p : players) {
            render_segment(&p);
            out[&p - players].insert(out[&p - players].end(), p.pcm, p.pcm + 2 * p.timing.segment_frames);
        }
    }
    for (Player& p : players) player_close(&p);
    song_free(song);
    EXPECT_TRUE(out[0] == first_alone);
    EXPECT_TRUE(out[1] == second_alone);
}

}  // namespace
