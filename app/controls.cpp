#include "app/controls.h"

#include <algorithm>
#include <cstdio>

#include "app/key_wait.h"

namespace {

using clock = std::chrono::steady_clock;

// A seek counts as heard once the position reads its target, or what has played since; one that
// never shows (a seek past the end) stops counting after this long of play.
constexpr auto seek_heard_within = std::chrono::seconds(2);

uint64_t frames_in(std::chrono::nanoseconds span, uint32_t rate) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()) * rate /
           1000;
}

// Where a move starts from: the position heard, or the seek still on its way there.
void move_from(Controls* c, uint64_t* frame, int32_t* order) {
    DravoPosition now{};
    dravo_position(c->player, &now);
    *frame = now.frame;
    *order = now.order;
    if (!c->seeking) return;
    const bool paused = dravo_paused(c->player) != 0;
    const auto since = clock::now() - c->seek_at;
    // paused, nothing plays on from the target
    const uint64_t played = paused ? 0 : frames_in(since, c->rate);
    const bool heard = now.frame >= c->seek_frame && now.frame - c->seek_frame <= played + c->rate / 2;
    if (heard || (!paused && since >= seek_heard_within)) {
        c->seeking = false;
        return;
    }
    *frame = c->seek_frame + played;
    if (c->seek_order >= 0) *order = c->seek_order;
}

void seek_to(Controls* c, uint64_t frame, int32_t order) {
    if (dravo_seek(c->player, frame) != 0) return;
    c->seeking = true;
    c->seek_frame = frame;
    c->seek_order = order;
    c->seek_at = clock::now();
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
