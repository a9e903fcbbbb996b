/*
 * Builds a three-channel, two-pattern song with cue, delay and retrigger effects, writes a packed
 * stream to a scratch file, renders a song with a timeline CSV and parses it into ticks, then
 * predicts from the plan and those ticks which loop, row, note and cue events should occur.
 * expected_events needs the plan from cue_song, since it reads the first sample of exactly two
 * instruments, and ticks in frame order from render_timeline. tick_at maps a frame back to the
 * tick that covers it.
 */
#include "tests/support/cue_song.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "include/dravo.h"
#include "song/effect.h"
#include "tests/support/programs.h"

namespace dravo {

namespace {

// Builds an extended parameter that expected_events splits back into EXTENDED_F in the upper
// nibble and y in the lower.
constexpr uint8_t cue(uint8_t y) { return effect_sub(EXTENDED_F, y); }

}  // namespace

SongSpec cue_song() {
    SongSpec plan;
    plan.channel_count = 3;
    plan.initial_speed = 3;
    plan.orders = {0, 1};
    plan.restart_position = 1;
    const SampleSpec saw = alaw_saw(-15000, 300);
    InstrumentSpec first;
    first.samples = {saw};
    first.samples[0].volume = 48;
    InstrumentSpec second = first;
    second.samples[0].volume = 40;
    plan.instruments = {first, second};

    PatternSpec a;
    a.rows = 8;
    a.cells.resize(8 * 3);
    // Cells are row-major with 3 per row, matching channel_count, so row 2 channel 0 is index 6.
    auto at = [](PatternSpec& p, int row, int channel) -> Cell& {
        return p.cells[static_cast<size_t>(row * 3 + channel)];
    };
    at(a, 0, 0) = cell(49, 1);
    at(a, 0, 1) = cell(0, 0, 0, EFFECT_EXTENDED, cue(0));
    at(a, 0, 2) = cell(61, 2, 0x30);
    at(a, 1, 2) = cell(0, 0, 0, EFFECT_EXTENDED, cue(7));
    // Note delay 2: expected_events starts this note on tick 2 rather than tick 0.
    at(a, 2, 0) = cell(53, 1, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 2));
    at(a, 3, 1) = cell(56, 2, 0, EFFECT_EXTENDED, cue(15));
    at(a, 4, 0) = cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_DELAY, 1));
    at(a, 5, 1) = cell(0, 0, 0, EFFECT_EXTENDED, cue(3));
    // Note 97 is outside 1 to 96, so expected_events gives it no note event.
    at(a, 6, 0) = cell(97);
    PatternSpec b;
    b.rows = 4;
    b.cells.resize(4 * 3);
    at(b, 0, 0) = cell(60, 1, 0x50);
    at(b, 0, 2) = cell(0, 0, 0, EFFECT_EXTENDED, cue(10));
    // Retrigger 1 also restarts the note on every later tick, so at speed 3 it yields note events
    // on ticks 0, 1 and 2.
    at(b, 2, 1) = cell(49, 2, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_RETRIGGER, 1));
    plan.patterns = {a, b};
    return plan;
}

std::string write_pack(const std::vector<uint8_t>& stream, const std::string& name) {
    const std::string path = scratch(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return path;
}

std::vector<TimelineTick> render_timeline(const std::string& pack, uint32_t rate, uint64_t frames) {
    const std::string path = scratch("timeline.csv");
    render_song(static_cast<double>(frames) / rate,
                {"--song", pack, "--rate", std::to_string(rate), "--timeline", path});
    std::istringstream text(read_text(path));
    std::remove(path.c_str());
    std::vector<TimelineTick> ticks;
    std::string line;
    std::getline(text, line);  // the header
    while (std::getline(text, line)) {
        TimelineTick t{};
        unsigned long long frame = 0;
        // Each line is frame,order,row,tick; frame is read through unsigned long long to match
        // %llu.
        EXPECT_EQ(std::sscanf(line.c_str(), "%llu,%d,%d,%d", &frame, &t.order, &t.row, &t.tick), 4) << line;
        t.frame = frame;
        ticks.push_back(t);
    }
    return ticks;
}

std::vector<EventTuple> expected_events(const SongSpec& plan, const std::vector<TimelineTick>& ticks,
                                        uint64_t heard) {
    // Indexed by instrument number, so slot 0, a cell without an instrument, gives volume 0.
    const uint8_t sample_volume[] = {0, plan.instruments[0].samples[0].volume,
                                     plan.instruments[1].samples[0].volume};
    std::vector<EventTuple> out;
    const TimelineTick* previous_row = nullptr;
    for (const TimelineTick& t : ticks) {
        // Ticks come in frame order, so the first one at or past heard ends the prediction.
        if (t.frame >= heard) break;
        const PatternSpec& pattern = plan.patterns[plan.orders[static_cast<size_t>(t.order)]];
        if (t.tick == 0) {
            // A loop event precedes the row event when the previous tick-0 row came from the last
            // order entry and sat at the final row index of the current pattern.
            const bool after_last_row = previous_row != nullptr &&
                                        previous_row->order == static_cast<int32_t>(plan.orders.size()) - 1 &&
                                        previous_row->row == pattern.rows - 1;
            if (after_last_row) out.emplace_back(t.frame, DRAVO_EVENT_LOOP, t.order, t.row, 0, 0, 0, 0);
            out.emplace_back(t.frame, DRAVO_EVENT_ROW, t.order, t.row, 0, 0, 0, 0);
            previous_row = &t;
        }
        for (int32_t c = 0; c < plan.channel_count; ++c) {
            const Cell& cell = pattern.cells[static_cast<size_t>(t.row * plan.channel_count + c)];
            const uint8_t x = cell.parameter >> 4, y = cell.parameter & 15;
            const bool extended = cell.effect == EFFECT_EXTENDED;
            if (cell.note >= 1 && cell.note <= 96) {
                const int32_t delay = extended && x == EXTENDED_NOTE_DELAY ? y : 0;
                const int32_t retrigger = extended && x == EXTENDED_RETRIGGER ? y : 0;
                // A note starts on its delay tick (0 without delay) or on each nonzero tick that
                // is a multiple of the retrigger interval.
                const bool starts =
                    t.tick == delay || (retrigger != 0 && t.tick != 0 && t.tick % retrigger == 0);
                // A volume column of 0x10 or more sets volume - 0x10, so 0x30 gives 32; below that
                // the instrument's sample volume, 48 or 40, is used.
                const int32_t volume =
                    cell.volume >= 0x10 ? cell.volume - 0x10 : sample_volume[cell.instrument];
                if (starts)
                    out.emplace_back(t.frame, DRAVO_EVENT_NOTE, t.order, t.row, c, cell.note, cell.instrument,
                                     volume);
            }
            // Cues fire once per row on tick 0 with y as the value; cue(7) gives 7.
            if (t.tick == 0 && extended && x == EXTENDED_F) {
                out.emplace_back(t.frame, DRAVO_EVENT_CUE, t.order, t.row, c, 0, 0, y);
            }
        }
    }
    return out;
}

// Scans for the last tick whose frame is not after the given frame; a frame before every tick
// returns ticks[0], and ticks must not be empty.
const TimelineTick& tick_at(const std::vector<TimelineTick>& ticks, uint64_t frame) {
    size_t k = 0;
    while (k + 1 < ticks.size() && ticks[k + 1].frame <= frame) ++k;
    return ticks[k];
}

}  // namespace dravo
