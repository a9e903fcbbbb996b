// A saved state carries where the music is: restored into a fresh player of the same song and
// rate, at any frame the host stands at, the audio goes on bit for bit as the saved player's did,
// and the position and the events with it; what the host asked (a fade under way, mutes, a jump
// not yet made, the loops) comes along. Anything else is refused, with a reason, changing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "data/song_data.h"
#include "include/dravo.h"
#include "tests/support/memory_song.h"
#include "tests/support/stream_builder.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

namespace {

constexpr uint32_t rate = 44100;

struct SongUnderTest {
    std::string name;
    std::vector<uint8_t> packed;
};

std::vector<SongUnderTest> songs_under_test() {
    std::vector<SongUnderTest> songs = {{"carried", std::vector<uint8_t>(song_packed, song_packed + song_packed_size)},
                                        {"memory_song", build_stream(memory_song())}};
    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) std::fprintf(stderr, "../shared/xm is absent: the carried and the built song only\n");
    for (const std::string& path : files) {
        if (path.find("song_") == std::string::npos && path.find("retrigger") == std::string::npos &&
            path.find("kxx") == std::string::npos)
            continue;
        songs.push_back({path + " (ft2)", packed_xm(path, BEHAVIOUR_FT2)});
        songs.push_back({path + " (dravo)", packed_xm(path, BEHAVIOUR_DRAVO)});
    }
    return songs;
}

DravoPlayer* open_song(const std::vector<uint8_t>& packed, uint32_t at_rate = rate) {
    char error[256] = "";
    DravoPlayer* player = dravo_open(packed.data(), packed.size(), at_rate, error, sizeof error);
    EXPECT_NE(player, nullptr) << error;
    if (player != nullptr) dravo_events(player, nullptr, 0);
    return player;
}

std::vector<uint8_t> save(DravoPlayer* player) {
    std::vector<uint8_t> state(dravo_save(player, nullptr, 0));
    const size_t size = dravo_save(player, state.data(), state.size());
    EXPECT_LE(size, state.size());
    state.resize(size);
    return state;
}

// What a player gives for `frames`: the audio, the position after it and the events it delivered.
struct Stretch {
    std::vector<int16_t> audio;
    DravoPosition position;
    std::vector<DravoEvent> events;
};

Stretch pull(DravoPlayer* player, size_t frames) {
    Stretch s;
    s.audio.resize(2 * frames);
    dravo_render(player, s.audio.data(), frames);
    dravo_position(player, &s.position);
    DravoEvent events[512];
    for (size_t n; (n = dravo_events(player, events, 512)) > 0;) s.events.insert(s.events.end(), events, events + n);
    return s;
}

bool same(const DravoPosition& a, const DravoPosition& b) {
    return a.frame == b.frame && a.order == b.order && a.pattern == b.pattern && a.row == b.row && a.tick == b.tick &&
           a.elapsed_ms == b.elapsed_ms;
}

bool same(const std::vector<DravoEvent>& a, const std::vector<DravoEvent>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const DravoEvent &x = a[k], &y = b[k];
        if (x.frame != y.frame || x.kind != y.kind || x.order != y.order || x.row != y.row || x.channel != y.channel ||
            x.note != y.note || x.instrument != y.instrument || x.value != y.value)
            return false;
    }
    return true;
}

// The host's asks, at fixed hand-outs: a fade, a mute, a jump on the next beat, two more passes.
void steer(DravoPlayer* player, int step) {
    if (step == 40) dravo_set_volume(player, 0.25f, 3 * rate);
    if (step == 90) dravo_mute(player, 1, 1);
    if (step == 130) dravo_jump(player, 0, 0, 4);
    if (step == 200) dravo_set_loops(player, 2);
    if (step == 260) dravo_mute(player, 1, 0);
}

}  // namespace

// Pulled in hand-outs of 613 frames (never a segment's), steered as it goes: saved after every
// hand-out and restored into another player, which then gives the next two hand-outs exactly as
// the saved player gave them, audio, position and events.
TEST(DravoState, RestoredAtEveryHandOutTheSongGoesOnBitForBit) {
    constexpr size_t hand_out = 613;
    constexpr int steps = 20 * rate / hand_out;  // twenty seconds
    for (const SongUnderTest& song : songs_under_test()) {
        SCOPED_TRACE(song.name);
        ASSERT_FALSE(song.packed.empty());
        DravoPlayer* played = open_song(song.packed);
        DravoPlayer* restored = open_song(song.packed);
        ASSERT_NE(played, nullptr);
        ASSERT_NE(restored, nullptr);
        std::vector<std::vector<uint8_t>> states;
        std::vector<Stretch> stretches;
        for (int step = 0; step < steps; ++step) {
            steer(played, step);
            states.push_back(save(played));
            stretches.push_back(pull(played, hand_out));
        }
        int checked = 0;
        for (int step = 0; step + 2 < steps; ++step) {
            char error[256] = "";
            ASSERT_EQ(dravo_restore(restored, states[step].data(), states[step].size(), error, sizeof error), 0)
                << "at hand-out " << step << ": " << error;
            for (int k = 0; k < 2; ++k) {
                if (k > 0) steer(restored, step + k);  // as the host steered the saved player
                const Stretch next = pull(restored, hand_out);
                const Stretch& want = stretches[step + k];
                ASSERT_EQ(next.audio, want.audio) << "hand-out " << step + k << " restored at " << step;
                ASSERT_TRUE(same(next.position, want.position)) << "hand-out " << step + k << ": position "
                                                                 << next.position.frame << " against "
                                                                 << want.position.frame;
                ASSERT_TRUE(same(next.events, want.events)) << "hand-out " << step + k << ": " << next.events.size()
                                                             << " events against " << want.events.size();
            }
            ++checked;
        }
        EXPECT_EQ(checked, steps - 2);
        dravo_close(played);
        dravo_close(restored);
    }
}

// Refused, with a reason, and nothing changed: the player plays on as its twin that was never
// given the bytes.
TEST(DravoState, AnotherSongRateBuildOrDamagedBytesAreRefusedChangingNothing) {
    const std::vector<uint8_t> carried(song_packed, song_packed + song_packed_size);
    const std::vector<uint8_t> other = build_stream(memory_song());
    DravoPlayer* source = open_song(carried);
    pull(source, 3 * rate);
    const std::vector<uint8_t> state = save(source);
    DravoPlayer* other_song = open_song(other);
    const std::vector<uint8_t> other_state = save(other_song);
    DravoPlayer* other_rate = open_song(carried, 48000);
    const std::vector<uint8_t> rate_state = save(other_rate);

    std::vector<uint8_t> another_build = state;
    another_build[16] ^= 1;  // the layout's fingerprint
    std::vector<uint8_t> flipped = state;
    flipped[state.size() / 2] ^= 0x40;
    std::vector<uint8_t> random(state.size());
    std::mt19937 generator(7);
    for (uint8_t& b : random) b = static_cast<uint8_t>(generator());
    std::vector<uint8_t> header_then_random = random;
    std::memcpy(header_then_random.data(), state.data(), 64);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another song", other_state, "another song"},
        {"another rate", rate_state, "48000 frames per second"},
        {"another build", another_build, "another build"},
        {"a flipped byte", flipped, "damaged"},
        {"random bytes", random, "not a saved state"},
        {"a header over random bytes", header_then_random, "damaged"},
        {"nothing", {}, "shorter than"},  // (given as the state's pointer and a size of 0)
        {"the header alone", std::vector<uint8_t>(state.begin(), state.begin() + 64), "cut short"},
        {"all but its last byte", std::vector<uint8_t>(state.begin(), state.end() - 1), "cut short"},
    };
    DravoPlayer* player = open_song(carried);
    DravoPlayer* twin = open_song(carried);
    pull(player, rate / 2);
    pull(twin, rate / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char error[256] = "";
        const uint8_t* bytes = c.bytes.empty() ? state.data() : c.bytes.data();
        EXPECT_EQ(dravo_restore(player, bytes, c.bytes.size(), error, sizeof error), -1);
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
        EXPECT_EQ(std::strchr(error, '\n'), nullptr);
        const Stretch a = pull(player, 1000), b = pull(twin, 1000);
        EXPECT_EQ(a.audio, b.audio);
        EXPECT_TRUE(same(a.position, b.position));
        EXPECT_TRUE(same(a.events, b.events));
    }
    // every truncation refused
    for (size_t size = 0; size < state.size(); size += 97)
        EXPECT_EQ(dravo_restore(player, state.data(), size, nullptr, 0), -1) << size;
    // and the state itself taken
    EXPECT_EQ(dravo_restore(player, state.data(), state.size(), nullptr, 0), 0);
    const Stretch restored = pull(player, 1000), saved = pull(source, 1000);
    EXPECT_EQ(restored.audio, saved.audio);
    // too small a buffer: the size needed, nothing written
    std::vector<uint8_t> small(100, 0xAB);
    EXPECT_GT(dravo_save(source, small.data(), small.size()), small.size());
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xAB));
    for (DravoPlayer* p : {source, other_song, other_rate, player, twin}) dravo_close(p);
}
