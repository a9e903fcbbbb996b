#include "app/controls.h"

#include <algorithm>
#include <cstdio>

#include "app/key_wait.h"

namespace {

// Looks after which a seek not heard counts as heard all the same (one past the end of a song
// that ends), while playing: 10 s of status lines, 2 s of meters.
constexpr int32_t seek_looks_max = 50;

// Where a move starts from: the position heard, or the target of the seek still on its way (its
// order, when it went to one).
void move_from(Controls* c, uint64_t* frame, int32_t* order) {
    controls_follow(c);
    DravoPosition now{};
    dravo_position(c->player, &now);
    *frame = c->seeking ? c->seek_frame : now.frame;
    *order = c->seeking && c->seek_order >= 0 ? c->seek_order : now.order;
}

void seek_to(Controls* c, uint64_t frame, int32_t order) {
    if (dravo_seek(c->player, frame) != 0) return;
    c->seeking = true;
    c->seek_frame = frame;
    c->seek_order = order;
    c->seek_looks = 0;
}

void seek_by(Controls* c, int32_t seconds) {
    uint64_t frame;
    int32_t order;
    move_from(c, &frame, &order);
    const uint64_t step = uint64_t{c->rate} * static_cast<uint32_t>(seconds < 0 ? -seconds : seconds);
    if (seconds < 0)
        frame = frame > step ? frame - step : 0;
    else
        frame += step;
    seek_to(c, frame, -1);
}

void step_order(Controls* c, int32_t step) {
    uint64_t frame;
    int32_t order;
    move_from(c, &frame, &order);
    const int64_t target = dravo_frame_of(c->player, order + step, 0);
    if (target >= 0) seek_to(c, static_cast<uint64_t>(target), order + step);
}

void set_volume(Controls* c, int volume) {
    c->volume = std::clamp(volume, 0, volume_steps);
    dravo_set_volume(c->player, static_cast<float>(c->volume) / volume_steps,
                     c->rate * volume_ramp_ms / 1000);
}

void toggle_mute(Controls* c, int32_t channel) {
    if (channel >= c->channels) return;
    c->muted ^= 1u << channel;
    dravo_mute(c->player, channel, (c->muted >> channel) & 1);
}

}  // namespace

void controls_reset(Controls* controls, DravoPlayer* player) {
    *controls = Controls{};
    controls->player = player;
    controls->rate = dravo_rate(player);
    controls->channels = dravo_channels(player);
    controls->volume = volume_steps;
}

void controls_follow(Controls* c) {
    if (!c->seeking) return;
    DravoPosition now{};
    dravo_position(c->player, &now);
    // heard: the position at the target, or less than a second of play past it
    const bool heard = now.frame >= c->seek_frame && now.frame - c->seek_frame < c->rate;
    if (!dravo_paused(c->player)) ++c->seek_looks;
    if (heard || c->seek_looks > seek_looks_max) c->seeking = false;
}

bool controls_take(Controls* c, int key) {
    switch (key) {
        case 'q':
        case 'Q': return false;
        case ' ': dravo_pause(c->player, dravo_paused(c->player) ? 0 : 1); break;
        case key_left: seek_by(c, -seek_step_seconds); break;
        case key_right: seek_by(c, seek_step_seconds); break;
        case key_up: step_order(c, -1); break;
        case key_down: step_order(c, 1); break;
        case '+':
        case '=': set_volume(c, c->volume + 1); break;  // '=' is + without Shift on many keyboards
        case '-': set_volume(c, c->volume - 1); break;
        default:
            if (key >= '1' && key <= '9') toggle_mute(c, key - '1');
            if (key == '0') toggle_mute(c, mutable_channels - 1);
            break;
    }
    return true;
}

int controls_format(const Controls* c, char* line, size_t size) {
    if (size == 0) return 0;
    char muted[4 * mutable_channels + 8] = "";
    if (c->muted != 0) {
        int length = std::snprintf(muted, sizeof muted, "  muted");
        for (int32_t channel = 0; channel < mutable_channels; ++channel)
            if ((c->muted >> channel) & 1)
                length += std::snprintf(muted + length, sizeof muted - static_cast<size_t>(length), " %d",
                                        channel + 1);
    }
    const int length = std::snprintf(line, size, "  vol %d%%%s%s", c->volume * 100 / volume_steps,
                                     dravo_paused(c->player) ? "  paused" : "", muted);
    return std::clamp(length, 0, static_cast<int>(size - 1));
}
