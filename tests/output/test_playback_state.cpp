// A player's playback state is its replayer block and nothing else: copied into a fresh player, or
// kept in the song's map and loaded from it, at any segment of a song, it renders on exactly as the
// uninterrupted player does. A field kept outside the block, or left out of the map's snapshots,
// shows here as a difference in the sound or in the block's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/timing.h"
#include "data/song_data.h"
#include "output/player.h"
#include "output/render.h"
#include "output/song_map.h"
#include "replay/replayer.h"
#include "song/effect.h"
#include "song/song.h"
#include "tests/support/stream_builder.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

namespace {

constexpr int64_t song_segments = 40 * 44100 / 884;  // forty seconds of each song
constexpr int64_t copy_every = 23;                  // segments between two plain copies
constexpr int64_t render_on = 12;                   // segments rendered on from each

Cell& at(PatternSpec& pattern, int channels, int row, int channel) {
    return pattern.cells[static_cast<size_t>(row * channels + channel)];
}

// Three channels through every effect that keeps something from row to row (the memories of the
// portamentos, slides, vibrato, tremolo, tremor, retrigger and sample offset, the waveforms, the
// pattern loop, the finetune E5y sets, the global volume and its slide), the volume column, a
// note delay and a pattern delay, tempo and speed, envelopes with sustain, loop and fade-out,
// auto-vibrato, forward and ping-pong loops, a note on an instrument the song lacks (the
// stand-in) and the partner voices. Orders 0 1: a jump from 0 to 1, a break past the end of the
// order list back to 0, a new pass each time round.
SongSpec memory_song() {
    SongSpec plan;
    plan.channel_count = 3;
    plan.initial_speed = 3;
    plan.orders = {0, 1};
    InstrumentSpec loops;
    loops.samples = {alaw_saw(-16000, 320), alaw_saw(12000, -250)};
    loops.samples[1].loop_type = 2;  // ping-pong
    loops.samples[1].loop_start = 50;
    loops.samples[1].loop_end = 350;
    for (int k = 0; k < 48; ++k) loops.note_to_sample[k] = 1;
    loops.vibrato_type = 1;
    loops.vibrato_sweep = 6;
    loops.vibrato_depth = 5;
    loops.vibrato_rate = 12;
    InstrumentSpec swell;
    swell.samples = {alaw_saw(-8000, 160)};
    swell.samples[0].loop_type = 0;
    swell.volume_envelope = {{0, 64}, {6, 20}, {12, 48}, {30, 10}, {50, 0}};
    swell.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP;
    swell.volume_sustain_point = 3;
    swell.volume_loop_start = 1;
    swell.volume_loop_end = 2;
    swell.panning_envelope = {{0, 0}, {10, 64}, {20, 32}};
    swell.panning_envelope_flags = ENVELOPE_ON;
    swell.fadeout = 900;
    plan.instruments = {loops, swell};

    PatternSpec a;
    a.rows = 32;
    a.cells.resize(32 * 3);
    const auto ext = [](uint8_t x, uint8_t y) { return effect_sub(x, y); };
    const std::vector<std::pair<int, Cell>> first = {
        {0, cell(49, 1)},
        {1, cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0x03)},
        {2, cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0)},
        {3, cell(0, 0, 0, EFFECT_PORTAMENTO_DOWN, 0x02)},
        {4, cell(0, 0, 0, EFFECT_PORTAMENTO_DOWN, 0)},
        {5, cell(56, 0, 0, EFFECT_TONE_PORTAMENTO, 0x08)},
        {6, cell(0, 0, 0, EFFECT_TONE_PORTAMENTO, 0)},
        {7, cell(0, 0, 0, EFFECT_VIBRATO, 0x46)},
        {8, cell(0, 0, 0, EFFECT_VIBRATO, 0)},
        {9, cell(0, 0, 0, EFFECT_VIBRATO_VOLUME_SLIDE, 0x02)},
        {10, cell(44, 0, 0, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x10)},
        {11, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_UP, 3))},
        {12, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_UP, 0))},
        {13, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_DOWN, 2))},
        {14, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_DOWN, 0))},
        {15, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x12)},
        {16, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x10)},
        {17, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x23)},
        {18, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x20)},
        {19, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_VIBRATO_CONTROL, 5))},
        {20, cell(0, 0, 0, EFFECT_VIBRATO, 0x24)},
        {21, cell(49, 1, 0, EFFECT_SAMPLE_OFFSET, 0x01)},
        {22, cell(50, 1, 0, EFFECT_SAMPLE_OFFSET, 0)},
        {23, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_SET_FINETUNE, 7))},
        {24, cell(49, 1)},
        {25, cell(52, 2, 0, EFFECT_EXTENDED, ext(EXTENDED_NOTE_DELAY, 2))},
        {26, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_RETRIGGER, 2))},
        {27, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_NOTE_CUT, 2))},
        {28, cell(49, 3, 0, EFFECT_EXTENDED, ext(EXTENDED_SET_FINETUNE, 3))},  // the stand-in
        {29, cell(37, 1, 0, EFFECT_KEY_OFF, 0)},
        {30, cell(0, 0, 0, EFFECT_ENVELOPE_POSITION, 0x05)},
        {31, cell(0, 0, 0, EFFECT_POSITION_JUMP, 0x01)},
    };
    const std::vector<std::pair<int, Cell>> second = {
        {0, cell(61, 2)},
        {1, cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0x02)},
        {2, cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0)},
        {3, cell(0, 0, 0, EFFECT_TREMOLO, 0x84)},
        {4, cell(0, 0, 0, EFFECT_TREMOLO, 0)},
        {5, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_TREMOLO_CONTROL, 1))},
        {6, cell(0, 0, 0, EFFECT_TREMOLO, 0x32)},
        {7, cell(0, 0, 0, EFFECT_TREMOR, 0x21)},
        {8, cell(0, 0, 0, EFFECT_TREMOR, 0)},
        {9, cell(63, 2, 0, EFFECT_MULTI_RETRIGGER, 0x82)},
        {10, cell(0, 0, 0, EFFECT_MULTI_RETRIGGER, 0)},
        {11, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_UP, 2))},
        {12, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_UP, 0))},
        {13, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_DOWN, 1))},
        {14, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_DOWN, 0))},
        {15, cell(0, 0, 0, EFFECT_PANNING_SLIDE, 0x20)},
        {16, cell(0, 0, 0, EFFECT_PANNING_SLIDE, 0)},
        {17, cell(0, 0, 0, EFFECT_SET_PANNING, 0x30)},
        {18, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_SET_PANNING, 12))},
        {19, cell(97)},
        {20, cell(61, 2, 0x30)},
        {21, cell(0, 0, 0x65)},
        {22, cell(0, 0, 0x72)},
        {23, cell(0, 0, 0xA4)},
        {24, cell(0, 0, 0xB3)},
        {25, cell(0, 0, 0xD2)},
        {26, cell(0, 0, 0xE3)},
        {27, cell(0, 0, 0xC8)},
        {28, cell(65, 0, 0xF2)},
        {29, cell(0, 0, 0x82)},
        {30, cell(0, 0, 0x93, EFFECT_SET_VOLUME, 0x38)},
    };
    const std::vector<std::pair<int, Cell>> third = {
        {0, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME, 0x30)},
        {1, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x02)},
        {2, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0)},
        {3, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x10)},
        {4, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_PATTERN_LOOP, 0))},
        {5, cell(47, 1, 0x28, EFFECT_ARPEGGIO, 0x37)},
        {6, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_PATTERN_LOOP, 2))},
        {8, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x04)},
        {9, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x90)},
        {10, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_PATTERN_DELAY, 1))},
        {12, cell(73, 1, 0x40)},
        {20, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x03)},
        {21, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x7D)},
    };
    for (const auto& [row, c] : first) at(a, 3, row, 0) = c;
    for (const auto& [row, c] : second) at(a, 3, row, 1) = c;
    for (const auto& [row, c] : third) at(a, 3, row, 2) = c;
    PatternSpec b;
    b.rows = 12;
    b.cells.resize(12 * 3);
    at(b, 3, 0, 0) = cell(40, 1, 0, EFFECT_VIBRATO, 0);  // the ping-pong sample, the kept vibrato
    at(b, 3, 2, 1) = cell(58, 2, 0, EFFECT_VOLUME_SLIDE, 0);
    at(b, 3, 4, 0) = cell(42, 1, 0, EFFECT_PORTAMENTO_DOWN, 0);
    at(b, 3, 6, 2) = cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0);
    at(b, 3, 9, 2) = cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x03);
    plan.patterns = {a, b};
    return plan;
}

// A shared XM file packed with dravo-pack's defaults; empty where it cannot be.
std::vector<uint8_t> packed_xm(const std::string& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    XmSong xm;
    std::string error;
    std::vector<uint8_t> stream;
    if (!xm_read(bytes.data(), bytes.size(), &xm, &error) || !pack_xm(xm, PackOptions{}, &stream, &error)) return {};
    return stream;
}

// The place of the last tick a player ran, kept by its tick handler.
void keep_place(Player* player, void* user, const TickReport& report) {
    *static_cast<TickPlace*>(user) = render_tick_place(report, player->render_frames);
}

struct SongUnderTest {
    std::string name;
    std::vector<uint8_t> packed;
};

std::vector<SongUnderTest> songs_under_test() {
    std::vector<SongUnderTest> songs = {{"carried", std::vector<uint8_t>(song_packed, song_packed + song_packed_size)},
                                        {"memory_song", build_stream(memory_song())}};
    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) std::fprintf(stderr, "../shared/xm is absent: the carried and the built song only\n");
    for (const std::string& path : files) songs.push_back({path, packed_xm(path)});
    return songs;
}

// What is rendered from a state on: the pcm of `render_on` segments, the block after them.
struct RenderedOn {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> block;
};

RenderedOn render_from(Song* song, const Timing& timing, const Replayer& state, int64_t segment) {
    Player player{};
    EXPECT_TRUE(player_init(&player, song, timing));
    player.replayer = state;
    player.render_frames = static_cast<uint64_t>(segment * timing.segment_frames);
    RenderedOn on;
    for (int64_t k = 0; k < render_on; ++k) {
        render_segment(&player);
        on.pcm.insert(on.pcm.end(), player.pcm, player.pcm + 2 * timing.segment_frames);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&player.replayer);
    on.block.assign(bytes, bytes + sizeof(Replayer));
    player_close(&player);
    return on;
}

// (field by field: a place has padding)
bool same_place(const TickPlace& a, const TickPlace& b) {
    return a.frame == b.frame && a.order == b.order && a.pattern == b.pattern && a.row == b.row && a.tick == b.tick &&
           a.elapsed_ms == b.elapsed_ms;
}

// The first byte the two blocks differ in.
std::string first_difference(const Replayer& a, const Replayer& b) {
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t k = 0; k < sizeof(Replayer); ++k)
        if (x[k] != y[k]) return "byte " + std::to_string(k) + " of " + std::to_string(sizeof(Replayer));
    return "";
}

TEST(PlaybackState, ACopyOrTheMapsSnapshotRendersOnAsTheUninterruptedPlayer) {
    const Timing timing = timing_derive(44100);
    const size_t segment_samples = 2 * static_cast<size_t>(timing.segment_frames);
    for (const SongUnderTest& under_test : songs_under_test()) {
        SCOPED_TRACE(under_test.name);
        ASSERT_FALSE(under_test.packed.empty());
        char error[song_error_size] = "";
        Song* song = song_load(under_test.packed.data(), error, sizeof error);
        ASSERT_NE(song, nullptr) << error;

        // the map's snapshots, and where each was made
        SongMap* map = song_map_make(timing);
        ASSERT_NE(map, nullptr);
        {
            // in two walks: the second goes on from the first one's last snapshot
            auto scout = std::make_unique<Replayer>();
            auto key = std::make_unique<Replayer>();
            ASSERT_TRUE(song_map_extend(map, song, timing, song_segments / 3, scout.get(), key.get()));
            ASSERT_TRUE(song_map_extend(map, song, timing, song_segments, scout.get(), key.get()));
        }
        std::map<int64_t, std::pair<std::unique_ptr<Replayer>, TickPlace>> snapshots;
        for (int64_t segment = 0; segment < song_segments; ++segment) {
            auto loaded = std::make_unique<Replayer>();
            TickPlace place{};
            const int64_t from = song_map_load(map, song, timing, segment, loaded.get(), &place);
            if (snapshots.count(from) == 0) snapshots.emplace(from, std::make_pair(std::move(loaded), place));
        }
        song_map_free(map);
        ASSERT_GT(snapshots.size(), 10u);

        // the uninterrupted player, its state and its last tick's place at every segment wanted
        Player player{};
        ASSERT_TRUE(player_init(&player, song, timing));
        TickPlace last{0, 0, song->order_table[0], 0, 0, 0};
        player.tick_handler = keep_place;
        player.tick_user = &last;
        std::vector<int16_t> pcm;
        std::map<int64_t, std::unique_ptr<Replayer>> states;
        int64_t checked_snapshots = 0;
        for (int64_t segment = 0; segment < song_segments + render_on; ++segment) {
            const auto snapshot = snapshots.find(segment);
            if (snapshot != snapshots.end()) {
                EXPECT_EQ(first_difference(*snapshot->second.first, player.replayer), "")
                    << "the snapshot at segment " << segment;
                EXPECT_TRUE(same_place(snapshot->second.second, last))
                    << "the place of the snapshot's last tick, at segment " << segment;
                checked_snapshots += 1;
            }
            if (segment < song_segments && (segment % copy_every == 0 || snapshot != snapshots.end()))
                states.emplace(segment, std::make_unique<Replayer>(player.replayer));
            render_segment(&player);
            pcm.insert(pcm.end(), player.pcm, player.pcm + segment_samples);
        }
        player_close(&player);
        EXPECT_EQ(checked_snapshots, static_cast<int64_t>(snapshots.size()));

        // a fresh player from each state, the copy's and the snapshot's: the same sound
        for (const auto& [segment, state] : states) {
            const RenderedOn on = render_from(song, timing, *state, segment);
            const std::vector<int16_t> expected(pcm.begin() + static_cast<ptrdiff_t>(segment) * segment_samples,
                                                pcm.begin() + static_cast<ptrdiff_t>(segment + render_on) * segment_samples);
            EXPECT_TRUE(on.pcm == expected) << "rendered on from a copy of segment " << segment;
            const auto snapshot = snapshots.find(segment);
            if (snapshot == snapshots.end()) continue;
            const RenderedOn loaded = render_from(song, timing, *snapshot->second.first, segment);
            EXPECT_TRUE(loaded.pcm == expected) << "rendered on from the snapshot at segment " << segment;
            EXPECT_TRUE(loaded.block == on.block) << "the state rendered on from the snapshot at segment " << segment;
        }
        song_free(song);
    }
}

}  // namespace
