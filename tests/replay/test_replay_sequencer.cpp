// The sequencer: tick and row walk, the order advance with its restart position, jumps that
// land outside the data, and the tick length from the tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "base/timing.h"
#include "mixer/voice.h"
#include "replay/replay.h"
#include "tests/support/replay_harness.h"

using namespace dravo;

namespace {

using Position = std::tuple<int, int, int>;  // order position, row, tick

// The position each tick plays, as the renderer would record it just after the tick ran.
std::vector<Position> walk(ReplayHarness& h, int count) {
    std::vector<Position> seen;
    for (int k = 0; k < count; ++k) {
        const int tick = h.replayer.tick;
        h.tick();
        seen.emplace_back(h.replayer.order_position, h.replayer.row, tick);
    }
    return seen;
}

PatternSpec pattern(int rows, std::vector<Cell> cells = {}) {
    PatternSpec p;
    p.rows = rows;
    p.cells = std::move(cells);
    return p;
}

SongSpec two_pattern_song() {
    SongSpec plan;
    plan.initial_speed = 2;
    plan.orders = {0, 1, 0};
    plan.restart_position = 1;
    plan.patterns = {pattern(2), pattern(3)};
    return plan;
}

}  // namespace

TEST(ReplaySequencer, WalksTicksRowsAndOrdersThenLoopsToTheRestartPosition) {
    ReplayHarness h(two_pattern_song());
    const std::vector<Position> expected = {
        {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},                        // order 0: pattern 0
        {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {1, 2, 0}, {1, 2, 1},  // order 1: pattern 1
        {2, 0, 0}, {2, 0, 1}, {2, 1, 0}, {2, 1, 1},                        // order 2: pattern 0
        {1, 0, 0}, {1, 0, 1},                                              // back to order 1
    };
    EXPECT_EQ(walk(h, 16), expected);
}

TEST(ReplaySequencer, SpeedAndPatternDelaySetTheTicksOfARow) {
    struct Case {
        int speed;
        int delay;
        int ticks;
    };
    // speed 0 ends every row after one tick, like speed 1
    for (const Case c : {Case{6, 0, 6}, Case{1, 0, 1}, Case{0, 0, 1}, Case{31, 0, 31}, Case{6, 12, 18}}) {
        SongSpec plan;
        plan.patterns = {pattern(4)};
        ReplayHarness h(plan);
        h.replayer.speed = c.speed;
        h.tick();
        h.replayer.pattern_delay_ticks = c.delay;
        int ticks = 1;
        while (h.replayer.tick != 0) {
            h.tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << "speed " << c.speed << " delay " << c.delay;
        EXPECT_EQ(h.replayer.pattern_delay_ticks, 0);
        h.tick();
        EXPECT_EQ(h.replayer.row, 1);
    }
}

TEST(ReplaySequencer, PendingJumpsApplyAtTheNextRowTick) {
    SongSpec plan = two_pattern_song();
    plan.patterns[1].rows = 8;
    ReplayHarness h(plan);
    h.tick();
    h.replayer.next_order = 1;
    h.replayer.next_row = 5;
    h.tick();  // the row's later tick: nothing moves yet
    EXPECT_EQ(std::make_tuple(h.replayer.order_position, h.replayer.row), std::make_tuple(0, 0));
    h.tick();
    EXPECT_EQ(std::make_tuple(h.replayer.order_position, h.replayer.row), std::make_tuple(1, 5));
    EXPECT_EQ(std::make_tuple(h.replayer.next_order, h.replayer.next_row), std::make_tuple(-1, 6));
}

TEST(ReplaySequencer, JumpToARowThePatternLacksStartsThatPattern) {
    SongSpec plan = two_pattern_song();  // pattern 1 has 3 rows
    ReplayHarness h(plan);
    h.tick();
    h.replayer.next_order = 1;
    h.replayer.next_row = 40;
    h.ticks(2);
    EXPECT_EQ(std::make_tuple(h.replayer.order_position, h.replayer.row), std::make_tuple(1, 0));
}

TEST(ReplaySequencer, RestartPositionPastTheOrderListStartsOver) {
    SongSpec plan = two_pattern_song();
    plan.restart_position = 7;  // song length 3
    ReplayHarness h(plan);
    h.ticks(2 * (2 + 3 + 2));
    h.tick();
    EXPECT_EQ(std::make_tuple(h.replayer.order_position, h.replayer.row), std::make_tuple(0, 0));
}

TEST(ReplaySequencer, OrderNamingNoPatternPlaysSixtyFourEmptyRows) {
    SongSpec plan;
    plan.initial_speed = 1;
    plan.orders = {0, 9, 0};  // one pattern only
    plan.patterns = {pattern(2)};
    ReplayHarness h(plan);
    std::set<int> rows;
    h.ticks(2);
    while (h.replayer.order_position == 1 || rows.empty()) {
        h.tick();
        if (h.replayer.order_position == 1) rows.insert(h.replayer.row);
    }
    EXPECT_EQ(rows.size(), 64u);
    EXPECT_EQ(*rows.rbegin(), 63);
    EXPECT_EQ(std::make_tuple(h.replayer.order_position, h.replayer.row), std::make_tuple(2, 0));
}

TEST(ReplaySequencer, LaterTicksReadTheRowProcessedOnTickZero) {
    // a pattern loop moves the row to the loop start minus one (-1 for a loop from row 0) on
    // the row tick; the later ticks must still run the channels of the row that was processed
    SongSpec plan;
    plan.initial_speed = 4;
    InstrumentSpec instrument;
    instrument.fadeout = 512;  // stored halved
    plan.instruments = {instrument};
    plan.patterns = {pattern(2, {cell(97, 1)})};
    ReplayHarness h(plan);
    h.tick();
    EXPECT_EQ(h.channel().fadeout_volume, 65536 - 1024);
    h.replayer.row = -1;
    h.ticks(3);
    EXPECT_EQ(h.channel().fadeout_volume, 65536 - 4 * 1024);
    EXPECT_EQ(h.replayer.next_row, 1);
}

TEST(ReplaySequencer, FramesPerTickFromSinglePrecisionConstants) {
    Replayer replayer{};
    struct Case {
        int bpm;
        int frames;
    };
    for (const Case c :
         {Case{32, 3445}, Case{60, 1838}, Case{100, 1103}, Case{125, 882}, Case{150, 735}, Case{255, 432}}) {
        song_set_bpm(&replayer, c.bpm, 44100);
        EXPECT_EQ(replayer.frames_per_tick, c.frames) << c.bpm << " BPM";
        EXPECT_EQ(replayer.bpm, c.bpm);
    }
    // everywhere else the result is 2.5 * rate / tempo rounded with ties to even; at these
    // tempos the single-precision constants tip it one frame up
    const std::set<int> one_up = {4, 20, 36, 84, 100, 180, 196};
    for (int bpm = 1; bpm <= 255; ++bpm) {
        song_set_bpm(&replayer, bpm, 44100);
        const int exact = static_cast<int>(std::nearbyint(2.5 * 44100 / bpm));
        EXPECT_EQ(replayer.frames_per_tick, exact + (one_up.count(bpm) ? 1 : 0)) << bpm << " BPM";
    }
}

TEST(ReplaySequencer, HeaderTempoZeroPlaysAtTheDefaultTempo) {
    SongSpec plan;
    plan.initial_bpm = 0;
    ReplayHarness h(plan);
    EXPECT_EQ(h.replayer.bpm, 125);
    EXPECT_EQ(h.replayer.frames_per_tick, 882);
}
