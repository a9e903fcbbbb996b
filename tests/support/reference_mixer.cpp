/*
 * A frame-by-frame mixer that holds each voice's position and step as 32.32 fixed-point numbers
 * and interpolates between neighbouring 16-bit samples. It ramps the left and right gains toward
 * their targets over timing.ramp_frames frames and rounds each gain and each output sum to single
 * precision through single. reference_mix_voices adds every non-idle voice into one interleaved
 * stereo buffer by calling mix_one. mix_one mixes in stretches that end at a loop boundary, at the
 * end of a ramp or at the end of the request, then wraps, reflects or stops the voice. SampleBank
 * files test samples into a song's instruments so that voices can name them by number.
 */
#include "tests/support/reference_mixer.h"

#include <cmath>

#include "base/timing.h"

namespace dravo {

float single(double x) {
    volatile float rounded = static_cast<float>(x);
    return rounded;
}

namespace {

const double one_255 = 1.0f / 255.0f;  // the single-precision value, widened
const int64_t unit = int64_t(1) << 32;

// Builds a 32.32 value from a whole part that may be negative: the whole part's two's-complement
// bits become the high word, so whole -1 with fraction 0x80000000 gives -0.5 * unit.
int64_t fixed(int32_t whole, uint32_t fraction) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(whole)) * 4294967296u + fraction);
}

// A frame one unit below sample 0 reads sample 0 for the sample before it.
int32_t read(const int16_t* data, int32_t index) { return data[index < 0 ? 0 : index]; }

void mix_one(const Sample* sample, const Timing& timing, Voice& v, float* out, int32_t r) {
    const int64_t loop_start = sample->loop_start;
    // The end is summed in 32 bits and taken unsigned; it is one past the last looped sample.
    const int64_t loop_end = static_cast<uint32_t>(sample->loop_start + sample->loop_length);
    const int64_t step = fixed(v.step_whole, v.step_fraction);
    int64_t p = fixed(v.position, v.position_fraction);
    while (true) {
        const bool forward = v.direction == 1;

        int32_t n = r;
        bool boundary = false;
        if (sample->data == nullptr) {
            n = 0;
            boundary = true;
        } else {
            // d is the distance, in 32.32 units, from p to the boundary in the direction of
            // travel. A negative distance, or one of 2^56 or more, means no boundary is met in
            // this pass.
            const int64_t d = forward ? loop_end * unit - p : p - loop_start * unit;
            if (d >= 0 && d < (int64_t(1) << 56)) {
                // This is the number of frames needed to reach or pass the boundary, rounded up.
                // With loop_end 100, p at 98.5 and step 1.0, d is 1.5 units and nb is 2, so the
                // pass mixes at 98.5 and 99.5 and leaves p at 100.5.
                const int64_t nb = d / step + (d % step != 0 ? 1 : 0);
                if (nb <= r) {
                    n = static_cast<int32_t>(nb);
                    boundary = true;
                }
            }
        }

        int32_t ramp = 0;
        // A ramp still running toward the same targets goes on with its stored steps. Any change
        // of target starts a new ramp from the current gain.
        if (v.ramp_remaining != 0 && v.target_left == v.ramp_target_left &&
            v.target_right == v.ramp_target_right) {
            ramp = v.ramp_remaining;
        } else {
            v.ramp_target_left = v.target_left;
            v.ramp_target_right = v.target_right;
            // current_left and current_right hold the gain times 256, so the difference is taken
            // in whole target units.
            const int32_t dl = v.target_left - static_cast<int32_t>(std::floor(v.current_left / 256.0));
            const int32_t dr = v.target_right - static_cast<int32_t>(std::floor(v.current_right / 256.0));
            v.ramp_step_left = 0.0f;
            v.ramp_step_right = 0.0f;
            // Each step is the change in gain per frame: the difference over 255, times
            // ramp_reciprocal, rounded to single.
            if (dl != 0) v.ramp_step_left = single(dl * one_255 * static_cast<double>(timing.ramp_reciprocal));
            if (dr != 0) v.ramp_step_right = single(dr * one_255 * static_cast<double>(timing.ramp_reciprocal));
            if (dl != 0 || dr != 0) ramp = timing.ramp_frames;
        }
        if (ramp > 0) {
            v.ramp_remaining = ramp;
            // A pass never outlasts the ramp. When the ramp ends first, the boundary has not yet
            // been reached and is found again on the next pass.
            if (n > ramp) {
                n = ramp;
                boundary = false;
            }
        }

        double gl, gr;
        if (ramp > 0) {
            // During a ramp the gain starts from the current value (times 256, over 255).
            // Otherwise the target over 255 is used, so target 255 gives a gain of about one.
            gl = single(v.current_left / 256.0 * one_255);
            gr = single(v.current_right / 256.0 * one_255);
        } else {
            gl = single(v.target_left * one_255);
            gr = single(v.target_right * one_255);
        }

        for (int32_t k = 0; k < n; ++k) {
            const int32_t index = static_cast<int32_t>(p >> 32);
            const uint32_t fraction = static_cast<uint32_t>(p);
            const int32_t s0 = read(sample->data, index);
            const int32_t s1 = read(sample->data, index + 1);
            // The weight uses only the top 31 bits of the fraction, because the lowest bit is
            // dropped before dividing by 2^31. A fraction of 0x80000001 therefore still weighs
            // exactly 0.5.
            const double w = std::floor(fraction / 2.0) / 2147483648.0;
            const double value = s0 + w * (s1 - s0);
            // Output frames are interleaved left then right and are added to, not overwritten;
            // each sum is rounded to single as it is added.
            out[0] = single(out[0] + value * gl);
            out[1] = single(out[1] + value * gr);
            out += 2;
            if (ramp > 0) {
                gl += v.ramp_step_left;
                gr += v.ramp_step_right;
            }
            p = forward ? p + step : p - step;
        }
        r -= n;

        if (ramp > 0) {
            if (n > 0) {
                // The running gain is stored back in 1/256 units, so a later ramp toward a new
                // target starts from where this one stopped.
                v.current_left = static_cast<int32_t>(std::nearbyint(gl * 255 * 256));
                v.current_right = static_cast<int32_t>(std::nearbyint(gr * 255 * 256));
            }
            v.ramp_remaining -= n;
            // At the end of a ramp the gain snaps to exactly the target, dropping any drift left
            // by the rounded steps.
            if (v.ramp_remaining == 0) {
                v.ramp_step_left = 0.0f;
                v.ramp_step_right = 0.0f;
                v.current_left = v.target_left * 256;
                v.current_right = v.target_right * 256;
            }
        }

        if (boundary) {
            // Loop flag 2 wraps the position back by whole loop lengths and keeps the fraction, so
            // with a loop of 0..100, p at 100.5 goes to 0.5.
            if (sample->data != nullptr && (sample->loop_mode & 2)) {
                int32_t position = static_cast<int32_t>(p >> 32);
                position -= sample->loop_length;
                while (static_cast<uint32_t>(position) >= loop_end) position -= sample->loop_length;
                p = fixed(position, static_cast<uint32_t>(p));
            } else if (sample->data != nullptr && (sample->loop_mode & 4)) {
                if (forward) {
                    // Flag 4 reflects p about the boundary, less one 32.32 unit, and turns the
                    // voice round. With loop_end 100, p at exactly 100.0 becomes just below 100,
                    // so index 99 is read next.
                    p = 2 * loop_end * unit - 1 - p;
                    v.direction = 2;
                } else {
                    p = 2 * loop_start * unit - 1 - p;
                    v.direction = 1;
                }
                // A step longer than the loop can leave p outside it after one reflection, so the
                // reflecting repeats until the whole position lies inside.
                while (true) {
                    const int32_t position = static_cast<int32_t>(p >> 32);
                    if (v.direction == 2 && position < loop_start) {
                        p = 2 * loop_start * unit - 1 - p;
                        v.direction = 1;
                    } else if (v.direction == 1 && position >= loop_end) {
                        p = 2 * loop_end * unit - 1 - p;
                        v.direction = 2;
                    } else {
                        break;
                    }
                }
            } else {
                // With no loop flag, or no sample data, the voice goes idle at the boundary, and
                // it adds nothing to any frames left in the request.
                v.sample = voice_idle;
                v.position = 0;
                v.position_fraction = 0;
                return;
            }
        }
        if (r == 0) break;
    }
    v.position = static_cast<int32_t>(p >> 32);
    v.position_fraction = static_cast<uint32_t>(p);
}

}  // namespace

void reference_mix_voices(Mixer* mixer, const Song* song, const Timing& timing, float* destination,
                          int32_t frame_count) {
    // destination is added into, not cleared, and each voice is mixed over the same frame_count
    // frames from the buffer's start.
    if (frame_count < 1) return;
    for (Voice& voice : mixer->voices)
        if (voice.sample != voice_idle) mix_one(song_sample(song, voice.sample), timing, voice, destination, frame_count);
}

uint16_t SampleBank::add(const Sample* sample) {
    if (sample == &stand_in_sample) return stand_in_sample_number;
    // A sample already added returns its first number, so adding it twice gives the same number.
    for (int32_t i = 0; i < song.instrument_count; ++i)
        for (int32_t s = 0; s < instruments[i].sample_count; ++s)
            if (instruments[i].samples[s] == sample) return static_cast<uint16_t>(i * sample_slots + s);
    // A new sample goes into the last instrument's next slot. The next instrument is opened when
    // there is none yet or the last one is full, so the (sample_slots + 1)th new sample gets
    // number sample_slots.
    if (song.instrument_count == 0 || instruments[song.instrument_count - 1].sample_count == sample_slots)
        song.instrument_count += 1;
    Instrument& instrument = instruments[song.instrument_count - 1];
    instrument.samples[instrument.sample_count] = const_cast<Sample*>(sample);
    instrument.sample_count += 1;
    return static_cast<uint16_t>((song.instrument_count - 1) * sample_slots + instrument.sample_count - 1);
}

void SampleBank::clear() {
    // Every instrument is reset to its default and the count to zero, so the next sample added
    // gets number 0 again.
    instruments.assign(instruments.size(), Instrument{});
    song.instrument_count = 0;
}

}  // namespace dravo
