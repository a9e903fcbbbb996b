// FT2's behaviour on real songs, against the players that follow FT2: libxmp's FT2 mode tick by
// tick and channel by channel (frequency, final volume, panning), libopenmpt's row timeline, and
// the self-checking modules of libxm, built to sound alike in two channels or two patterns only
// when played as FT2 plays them. Where libxmp departs from FT2 the table below says why.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "codec/codec_format.h"
#include "song/effect.h"
#include "tests/support/tick_trace.h"
#include "tests/support/xm_songs.h"
#include "tests/support/xmp_reference.h"

using namespace dravo;

namespace {

constexpr int rate = 44100;

std::string file_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::vector<uint8_t> packed_ft2(const std::vector<uint8_t>& xm_file) {
    XmSong xm;
    std::string error;
    EXPECT_TRUE(xm_read(xm_file.data(), xm_file.size(), &xm, &error)) << error;
    PackOptions options;
    options.codec = CODEC_PCM;
    options.behaviour = BEHAVIOUR_FT2;
    std::vector<uint8_t> stream;
    EXPECT_TRUE(pack_xm(xm, options, &stream, &error)) << error;
    return stream;
}

// What the comparison counts, song by song.
enum Measure : uint8_t { FREQUENCY, VOLUME, PANNING, MEASURES };
constexpr const char* measure_names[MEASURES] = {"frequency", "volume", "panning"};

// Where libxmp departs from FT2 on the shared songs, and why; each departure's measure disagrees
// somewhere on that song and every other measure of every song agrees tick by tick. The libxm
// modules named show FT2's side: this file's self-checks pass with FT2's behaviour.
struct Departure {
    const char* song;
    Measure measure;
    const char* why;
};
constexpr Departure departures[] = {
    {"libxm_arpeggio.xm", FREQUENCY,
     "past 16 ticks a row FT2's arpeggio reads past its table (arpeggio above speed 16); libxmp does not"},
    {"libxm_note-delay.xm", FREQUENCY,
     "a note delay with a volume-column slide or vibrato: libxmp acts on the delayed note, FT2 before it"},
    {"libxm_note-delay.xm", VOLUME, "the same, on the volume column's slides"},
    {"libxm_pattern-delay.xm", VOLUME,
     "the extra plays of a delayed row: FT2 runs the volume column on their first tick too, libxmp not"},
    {"libxm_pitch-slides.xm", FREQUENCY,
     "libxmp's volume-column tone portamento and fine slides at the period limits"},
    {"libxm_retrigger-effect-multi.xm", VOLUME,
     "Rxy: libxmp counts from the row, FT2 from the last retrigger, and takes the volume column after"},
    {"libxm_tremolo.xm", VOLUME, "libxmp works the tremolo out on the row tick; FT2 holds the last tick's volume"},
    {"libxm_vibrato.xm", FREQUENCY,
     "libxmp's vibrato is its own sine, moves on the row tick, and offsets a volume-column vibrato's phase"},
    {"libxm_volume-envelope.xm", VOLUME, "libxmp steps envelopes a tick ahead of FT2, Lxx and key-offs too"},
    {"libxmp_ft2_kxx.xm", VOLUME, "FT2 fades a released note out without a volume envelope too; libxmp not"},
    {"song_drozerix_dream_candy.xm", VOLUME, "envelopes a tick ahead in libxmp (see libxm_volume-envelope.xm)"},
    {"song_drozerix_dream_candy.xm", PANNING, "panning envelopes: FT2 interpolates in 8.8 and truncates"},
    {"song_totsnuk_mj_totsnuk01.xm", VOLUME,
     "a fade-out of 32767: FT2 silences a released note at once, libxmp at its next tick"},
};

const Departure* departure(const std::string& song, Measure measure) {
    for (const Departure& d : departures)
        if (song == d.song && measure == d.measure) return &d;
    return nullptr;
}

// The first minute (or the first pass) of every shared song, tick by tick: the same rows and ticks
// as libxmp, and each channel's frequency within 0.45% (FT2's note tables are coarser than libxmp's
// periods: finetunes in sixteenths of a semitone, ProTracker's rounded Amiga periods), final volume
// within 1 of 64 (0 where the voice has ended) and panning within 3 of 255.
TEST(Ft2References, RealSongsPlayAsLibxmpPlaysThemSaveWhereItDepartsFromFt2) {
    const std::vector<std::string> songs = shared_xm_files();
    if (songs.empty()) GTEST_SKIP() << "../shared/xm is absent: no real songs to compare";
    if (!reference_available()) GTEST_SKIP() << "libxmp is not installed";
    for (const std::string& path : songs) {
        const std::string name = file_name(path);
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = read_bytes(path);
        std::vector<ReferenceTick> theirs;
        std::string error;
        ASSERT_TRUE(reference_play(file, 60 * 50 * 3, true, &theirs, &error)) << error;
        // as many ticks as libxmp played within a minute of its first pass
        const std::vector<TracedTick> ours = trace_ticks(packed_ft2(file), static_cast<int>(theirs.size()));
        ASSERT_GE(ours.size(), theirs.size());
        int mismatches[MEASURES] = {};
        std::string first[MEASURES];
        for (size_t t = 0; t < theirs.size() && theirs[t].time_ms <= 60000; ++t) {
            const TracedTick& a = ours[t];
            const ReferenceTick& b = theirs[t];
            // libxmp counts a delayed row's ticks on through its plays; FT2 afresh in each
            ASSERT_EQ(a.order, b.order) << "tick " << t;
            ASSERT_EQ(a.row, b.row) << "tick " << t;
            ASSERT_EQ(a.tick, b.frame % std::max(b.speed, 1)) << "tick " << t;
            for (size_t c = 0; c < a.channels.size() && c < b.channels.size(); ++c) {
                const TracedChannel& x = a.channels[c];
                const ReferenceChannel& y = b.channels[c];
                const double volume = x.sounding ? x.volume / 1024.0 : 0.0;
                const double hz = reference_hz(y.period);
                const bool heard = volume >= 0.5 && y.volume > 0;
                const bool wrong[MEASURES] = {
                    heard && x.frequency > 20 && std::fabs(x.frequency - hz) > 0.0045 * hz + 0.5,
                    std::fabs(std::round(volume) - y.volume) > 1,
                    heard && std::abs(x.panning - y.pan) > 3,
                };
                for (int m = 0; m < MEASURES; ++m) {
                    if (!wrong[m]) continue;
                    if (mismatches[m]++ == 0) {
                        char text[200];
                        std::snprintf(text, sizeof text,
                                      "order %d row %d tick %d channel %zu: frequency %d/%.1f volume %.1f/%d pan %d/%d",
                                      a.order, a.row, a.tick, c, x.frequency, hz, volume, y.volume, x.panning, y.pan);
                        first[m] = text;
                    }
                }
            }
        }
        for (int m = 0; m < MEASURES; ++m) {
            const Departure* known = departure(name, static_cast<Measure>(m));
            if (known != nullptr) {
                EXPECT_GT(mismatches[m], 0) << measure_names[m] << " agrees now: take out \"" << known->why << "\"";
            } else {
                EXPECT_EQ(mismatches[m], 0) << measure_names[m] << " departs, first at " << first[m];
            }
        }
    }
}

// libxm's modules, played with FT2's behaviour, keep their own check: two channels alike (one
// panned hard left, one hard right, so the left and right outputs are alike), or two patterns
// alike, sampled every 10 ms.
TEST(Ft2References, LibxmModulesSoundAlikeWhereTheyShouldWithFt2sBehaviour) {
    const std::map<std::string, bool> by_channels = {
        {"libxm_arpeggio.xm", false},         {"libxm_note-delay.xm", false},
        {"libxm_pattern-delay.xm", false},    {"libxm_pitch-slides-amiga.xm", true},
        {"libxm_pitch-slides.xm", true},      {"libxm_position-jump.xm", false},
        {"libxm_retrigger-effect-multi.xm", false}, {"libxm_tremolo.xm", false},
        {"libxm_vibrato.xm", true},           {"libxm_volume-envelope.xm", true},
    };
    int checked = 0;
    for (const std::string& path : shared_xm_files()) {
        const auto kind = by_channels.find(file_name(path));
        if (kind == by_channels.end()) continue;
        SCOPED_TRACE(kind->first);
        ++checked;
        // the first pass: the second starts with the first's memories
        std::vector<TracedTick> trace = trace_ticks(packed_ft2(read_bytes(path)), 20000);
        ASSERT_FALSE(trace.empty());
        for (size_t t = 1; t < trace.size(); ++t)
            if (trace[t].order < trace[t - 1].order) {
                trace.resize(t);
                break;
            }
        // a frequency to 0.45%: FT2's tables are coarse, and libxm's Amiga module counts on exact periods
        const auto state = [](const TracedChannel& c) {
            const int sounding = c.sounding && c.volume >= 512 ? c.frequency : 0;
            return std::make_pair(sounding > 0 ? static_cast<int>(std::lround(std::log(sounding) / std::log(1.0045))) : 0,
                                  (c.sounding ? c.volume : 0) / 1024);
        };
        const auto alike = [](std::pair<int, int> a, std::pair<int, int> b) {
            return std::abs(a.first - b.first) <= 1 && a.second == b.second;
        };
        if (kind->second) {
            for (const TracedTick& tick : trace)
                ASSERT_TRUE(alike(state(tick.channels[0]), state(tick.channels[1])))
                    << "order " << tick.order << " row " << tick.row << " tick " << tick.tick << ": "
                    << tick.channels[0].frequency << " Hz against " << tick.channels[1].frequency;
            continue;
        }
        // the ticks of orders 0 and 1, each at its frame from its order's start; compared every
        // 10 ms, a tick either side of the other's time (their tempos round differently)
        std::vector<std::pair<uint64_t, std::vector<std::pair<int, int>>>> plays[2];
        for (const TracedTick& tick : trace) {
            if (tick.order > 1) break;
            std::vector<std::pair<int, int>> channels;
            for (const TracedChannel& c : tick.channels) channels.push_back(state(c));
            plays[tick.order].push_back({tick.frame, channels});
        }
        ASSERT_FALSE(plays[0].empty());
        ASSERT_FALSE(plays[1].empty());
        const auto same = [&](const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
            for (size_t c = 0; c < a.size() && c < b.size(); ++c)
                if (!alike(a[c], b[c])) return false;
            return true;
        };
        const auto at = [&](int order, int64_t offset) {
            const auto& play = plays[order];
            const int64_t base = static_cast<int64_t>(play.front().first);
            size_t k = 0;
            while (k + 1 < play.size() && static_cast<int64_t>(play[k + 1].first) - base <= offset) ++k;
            return play[k].second;
        };
        const int64_t length =
            std::min(static_cast<int64_t>(plays[0].back().first - plays[0].front().first),
                     static_cast<int64_t>(plays[1].back().first - plays[1].front().first));
        constexpr int64_t near = 1800;  // a tick at 61 BPM
        int differing = 0;
        for (int64_t t = 220; t < length; t += 441) {
            const auto a = at(0, t), b = at(1, t);
            if (same(a, b) || same(a, at(1, t - near)) || same(a, at(1, t + near)) || same(b, at(0, t - near)) ||
                same(b, at(0, t + near)))
                continue;
            ++differing;
            ADD_FAILURE() << "the two patterns differ " << static_cast<double>(t) / rate << " s in";
            break;
        }
        EXPECT_EQ(differing, 0);
    }
    if (checked == 0) GTEST_SKIP() << "../shared/xm is absent: no libxm modules";
}

// A song on the Amiga table: slides up and down (1xx, 2xx, E1y, E2y, X1y), tone portamento,
// vibrato and arpeggio, tick by tick, at libxmp's periods within 0.45% (FT2's Amiga table is
// ProTracker's rounded periods). (The auto-vibrato's phase is one where libxmp departs from FT2:
// test_behaviours.)
TEST(Ft2References, AmigaSlidesAndVibratoFollowLibxmpsPeriods) {
    if (!reference_available()) GTEST_SKIP() << "libxmp is not installed";
    XmSong song;
    song.channel_count = 2;
    song.flags = 0;
    song.speed = 16;
    const auto effect = [](uint8_t e, uint8_t p, uint8_t note = 0, uint8_t instrument = 0) {
        return Cell{note, instrument, 0, e, p};
    };
    const Cell ex = Cell{0, 0, 0, 0, 0};
    XmPattern pattern;
    const std::vector<std::pair<Cell, Cell>> rows = {
        {effect(EFFECT_PORTAMENTO_UP, 3, 49, 1), effect(EFFECT_VIBRATO, 0x3C, 37, 1)},
        {effect(EFFECT_PORTAMENTO_DOWN, 5), effect(EFFECT_PORTAMENTO_DOWN, 0x20)},
        {effect(EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_PORTAMENTO_UP, 7)), ex},
        {effect(EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_PORTAMENTO_DOWN, 3)), ex},
        {effect(EFFECT_EXTRA_FINE_PORTAMENTO, effect_sub(EXTRA_FINE_UP, 9)), ex},
        {effect(EFFECT_TONE_PORTAMENTO, 6, 56), ex},
        {effect(EFFECT_VIBRATO, 0x6A, 61, 1), ex},
        {effect(EFFECT_ARPEGGIO, 0x37, 44, 1), ex},
    };
    for (const auto& [left, right] : rows) pattern.cells.insert(pattern.cells.end(), {left, right});
    pattern.rows = static_cast<int>(rows.size());
    song.patterns = {pattern};
    XmSample tone;
    tone.pcm = test_tone(2000);
    tone.loop_type = 1;
    tone.loop_length = 2000;
    XmInstrument plain;
    plain.samples = {tone};
    song.instruments = {plain};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(xm_write(song, &file, &error)) << error;
    std::vector<ReferenceTick> theirs;
    ASSERT_TRUE(reference_play(file, 16 * 8, true, &theirs, &error)) << error;
    const std::vector<TracedTick> ours = trace_ticks(packed_ft2(file), 16 * 8);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t t = 0; t < ours.size(); ++t)
        for (size_t c = 0; c < 2; ++c) {
            const double hz = reference_hz(theirs[t].channels[c].period);
            EXPECT_NEAR(ours[t].channels[c].frequency, hz, 0.0045 * hz + 0.5)
                << "row " << ours[t].row << " tick " << ours[t].tick << " channel " << c;
        }
}

// The rows a song reaches in its first minute, at the times libopenmpt says it reaches them, within
// a millisecond or a thousandth: the same jumps, loops, pattern delays and tempos.
TEST(Ft2References, RowsComeWhenLibopenmptSaysTheyDo) {
    const std::vector<std::string> songs = shared_xm_files();
    if (songs.empty()) GTEST_SKIP() << "../shared/xm is absent: no real songs to time";
    for (const std::string& path : songs) {
        const std::string name = file_name(path);
        SCOPED_TRACE(name);
        // OpenMPT's own tempo mode, in the file's extension chunks ('modern', six rows a beat): FT2
        // reads no such thing
        if (name == "edge_openmpt_test.xm") continue;
        const std::vector<uint8_t> file = read_bytes(path);
        openmpt_module* module = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr,
                                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(module, nullptr);
        const std::vector<TracedTick> trace = trace_ticks(packed_ft2(file), 60 * 100);
        std::map<std::pair<int, int>, uint64_t> reached;
        for (const TracedTick& tick : trace)
            if (tick.tick == 0 && tick.frame <= 60 * rate) reached.emplace(std::make_pair(tick.order, tick.row), tick.frame);
        ASSERT_FALSE(reached.empty());
        for (const auto& [place, frame] : reached) {
            const double ours = static_cast<double>(frame) / rate;
            const double theirs = openmpt_module_set_position_order_row(module, place.first, place.second);
            EXPECT_NEAR(ours, theirs, std::max(0.001, ours / 1000))
                << "order " << place.first << " row " << place.second;
        }
        openmpt_module_destroy(module);
    }
}

}  // namespace
