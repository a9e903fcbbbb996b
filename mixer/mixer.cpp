// The voice mixer: linear interpolation over 16-bit samples, 32.32 positions, forward and
// ping-pong loops, and linear gain ramps, added voice by voice into interleaved float stereo.
//
// Each voice is mixed in passes. A pass is a run of frames that crosses neither a loop boundary
// nor the end of a ramp; its length is worked out before the frame loop, so the frame loop only
// counts.
#include "mixer/voice.h"

#include <cmath>
#include <cstring>

#include "mixer/mixer_kernels.h"
#include "song/song_uses.h"

namespace dravo {

void mixer_reset(Mixer* mixer) {
    std::memset(mixer->voices, 0, sizeof mixer->voices);
    for (int32_t k = 0; k < VOICE_COUNT; ++k) {
        mixer->voices[k].index = static_cast<uint16_t>(k);
        mixer->voices[k].sample = voice_idle;
        mixer->voices[k].step_whole = 1;
    }
}

namespace {

constexpr double one_255 = static_cast<double>(1.0f / 255.0f);  // the single-precision 1/255
constexpr double weight_scale = 0x1p-31;
constexpr double weight_unscale = 0x1p31;
constexpr uint64_t boundary_limit = uint64_t(1) << 56;  // 2^24 samples

// Rounds to single precision. The volatile store keeps GCC 12's SLP vectorizer from pairing the
// left and right roundings and dropping them (it turns (double)(float)(x * c) into x * c).
inline float single(double x) {
    volatile float rounded = static_cast<float>(x);
    return rounded;
}

inline int64_t to_fixed(int32_t whole, uint32_t fraction) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) | fraction);
}

inline int64_t whole_to_fixed(uint32_t whole) {
    return static_cast<int64_t>(static_cast<uint64_t>(whole) << 32);
}

// The only position below the data a voice can stand on is one unit below sample 0, where a
// backward pass that ends exactly on a loop start of 0 is turned. The frame there reads sample 0
// in place of the sample before it, as if the data were mirrored at its start like the ping-pong
// seam after the loop end.
void mix_frames_from_before_start(float* out, int32_t frame_count, const int16_t* data, bool ramping,
                                  MixRun& run) {
    const int16_t edge[2] = {data[0], data[0]};
    run.position += int64_t(1) << 32;
    mixer_mix_frames(out, 1, edge, ramping, run);
    run.position -= int64_t(1) << 32;
    mixer_mix_frames(out + 2, frame_count - 1, data, ramping, run);
}

// Turns a ping-pong voice that has reached a loop boundary, alternating between the two
// reflections until it stands inside the loop (or one unit below its start).
void reflect(Voice& voice, MixRun& run, int64_t loop_start, int64_t loop_end) {
    uint64_t p = static_cast<uint64_t>(run.position);
    const uint64_t start2 = 2 * static_cast<uint64_t>(loop_start) - 1;
    const uint64_t end2 = 2 * static_cast<uint64_t>(loop_end) - 1;
    bool forward = voice.direction == DIRECTION_FORWARD;
    const int32_t start_whole = static_cast<int32_t>(loop_start >> 32);
    const int32_t end_whole = static_cast<int32_t>(loop_end >> 32);
    for (;;) {
        p = (forward ? end2 : start2) - p;
        forward = !forward;
        const int32_t whole = static_cast<int32_t>(static_cast<int64_t>(p) >> 32);
        if (forward ? whole < end_whole : whole >= start_whole) break;
    }
    voice.direction = forward ? DIRECTION_FORWARD : DIRECTION_BACKWARD;
    run.position = static_cast<int64_t>(p);
}

// Mix: adds the voice into out. Otherwise only moves it on, through its loops, ramps and end,
// exactly as mixing would leave it: positions and gains move by whole passes, each exact.
template <bool Mix>
void mix_voice(const Sample* sample, const Timing& timing, uint32_t muted_channels, Voice& voice, float* out,
               int32_t remaining) {
    // a muted channel's voices ramp to silence, and back where it is heard again
    const bool muted = (muted_channels >> (voice.index & (CHANNEL_VOICES - 1)) & 1) != 0;
    const int32_t target_left = muted ? 0 : voice.target_left;
    const int32_t target_right = muted ? 0 : voice.target_right;
    const int16_t* data = sample->data;
    const uint32_t loop_start = sample->loop_start;
    const uint32_t loop_length = sample->loop_length;
    const uint32_t loop_end = loop_start + loop_length;
    const int64_t start_fixed = whole_to_fixed(loop_start);
    const int64_t end_fixed = whole_to_fixed(loop_end);
    const uint64_t step =
        (static_cast<uint64_t>(static_cast<uint32_t>(voice.step_whole)) << 32) | voice.step_fraction;
    MixRun run{};
    run.position = to_fixed(voice.position, voice.position_fraction);

    for (;;) {
        const bool forward = voice.direction == DIRECTION_FORWARD;
        run.step = forward ? static_cast<int64_t>(step) : -static_cast<int64_t>(step);

        // Boundary. A sample without data stands on its end: it stops before any read.
        int32_t n = remaining;
        bool reaches = false;
        if (data == nullptr) {
            n = 0;
            reaches = true;
        } else {
            const uint64_t position = static_cast<uint64_t>(run.position);
            const uint64_t distance = forward ? static_cast<uint64_t>(end_fixed) - position
                                              : position - static_cast<uint64_t>(start_fixed);
            if (distance < boundary_limit) {  // also rejects a boundary behind the voice
                const uint64_t frames = (distance + step - 1) / step;
                if (frames <= static_cast<uint64_t>(remaining)) {
                    n = static_cast<int32_t>(frames);
                    reaches = true;
                }
            }
        }

        // Ramp planning.
        int32_t ramp = 0;
        if (voice.ramp_remaining != 0 && target_left == voice.ramp_target_left &&
            target_right == voice.ramp_target_right) {
            ramp = voice.ramp_remaining;
        } else {
            voice.ramp_target_left = target_left;
            voice.ramp_target_right = target_right;
            const int32_t change_left = target_left - (voice.current_left >> 8);
            const int32_t change_right = target_right - (voice.current_right >> 8);
            const double reciprocal = timing.ramp_reciprocal;
            voice.ramp_step_left = change_left == 0 ? 0.0f : single(change_left * one_255 * reciprocal);
            voice.ramp_step_right = change_right == 0 ? 0.0f : single(change_right * one_255 * reciprocal);
            if (change_left != 0 || change_right != 0) ramp = timing.ramp_frames;
        }
        const bool ramping = ramp > 0;
        if (ramping) {
            voice.ramp_remaining = ramp;
            if (n > ramp) {
                n = ramp;
                reaches = false;
            }
        }

        // Gains.
        if (ramping) {
            run.gain_left = single(voice.current_left * 0x1p-8 * one_255) * weight_scale;
            run.gain_right = single(voice.current_right * 0x1p-8 * one_255) * weight_scale;
            run.ramp_left = static_cast<double>(voice.ramp_step_left) * weight_scale;
            run.ramp_right = static_cast<double>(voice.ramp_step_right) * weight_scale;
        } else {
            run.gain_left = single(target_left * one_255) * weight_scale;
            run.gain_right = single(target_right * one_255) * weight_scale;
        }

        // Frames.
        if (n > 0) {
            if constexpr (Mix) {
                if (run.position >> 32 == -1)
                    mix_frames_from_before_start(out, n, data, ramping, run);
                else
                    mixer_mix_frames(out, n, data, ramping, run);
                out += 2 * n;
            } else {
                // the frame loops' own sums: every step and partial sum is exact
                run.position += n * run.step;
                if (ramping) {
                    run.gain_left += n * run.ramp_left;
                    run.gain_right += n * run.ramp_right;
                }
            }
            remaining -= n;
        }

        // Ramp bookkeeping.
        if (ramping) {
            if (n > 0) {
                voice.current_left =
                    static_cast<int32_t>(std::nearbyint(run.gain_left * weight_unscale * 255.0 * 256.0));
                voice.current_right =
                    static_cast<int32_t>(std::nearbyint(run.gain_right * weight_unscale * 255.0 * 256.0));
            }
            voice.ramp_remaining -= n;
            if (voice.ramp_remaining == 0) {
                voice.ramp_step_left = 0.0f;
                voice.ramp_step_right = 0.0f;
                voice.current_left = target_left * 256;
                voice.current_right = target_right * 256;
            }
        }

        // Boundary handling.
        if (reaches) {
            // a build for one song leaves out the loop kinds it does not use
            if (song_uses_forward_loop && data != nullptr && (sample->loop_mode & LOOP_FORWARD)) {
                uint32_t whole = static_cast<uint32_t>(run.position >> 32) - loop_length;
                // the same as subtracting the loop length while the position is at or past the end
                if (whole >= loop_end) whole = loop_start + (whole - loop_end) % loop_length;
                run.position = to_fixed(static_cast<int32_t>(whole), static_cast<uint32_t>(run.position));
            } else if (song_uses_pingpong && data != nullptr && (sample->loop_mode & LOOP_PINGPONG)) {
                reflect(voice, run, start_fixed, end_fixed);
            } else {
                voice.sample = voice_idle;
                voice.position = 0;
                voice.position_fraction = 0;
                return;
            }
        }
        if (remaining == 0) break;
    }
    voice.position = static_cast<int32_t>(run.position >> 32);
    voice.position_fraction = static_cast<uint32_t>(run.position);
}

}  // namespace

void mixer_mix_voices(Mixer* mixer, const Song* song, const Timing& timing, uint32_t muted, float* destination,
                      int32_t frame_count) {
    if (frame_count < 1) return;
    for (Voice& voice : mixer->voices) {
        if (voice.sample != voice_idle)
            mix_voice<true>(song_sample(song, voice.sample), timing, muted, voice, destination, frame_count);
    }
}

void mixer_skip_voices(Mixer* mixer, const Song* song, const Timing& timing, uint32_t muted, int32_t frame_count) {
    if (frame_count < 1) return;
    for (Voice& voice : mixer->voices) {
        if (voice.sample != voice_idle)
            mix_voice<false>(song_sample(song, voice.sample), timing, muted, voice, nullptr, frame_count);
    }
}

}  // namespace dravo
