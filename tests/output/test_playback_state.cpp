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
#include "tests/support/memory_song.h"
#include "tests/support/stream_builder.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

namespace {

constexpr int64_t song_segments = 40 * 44100 / 884;  // forty seconds of each song
constexpr int64_t copy_every = 23;                  // segments between two plain copies
constexpr int64_t render_on = 12;                   // segments rendered on from each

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
