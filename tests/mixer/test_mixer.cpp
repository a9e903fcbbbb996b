// The voice mixer: gain ramps, loops and sample ends on small hand-made samples, and the fast
// mixer held to the plain frame-by-frame reference on random voices.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/timing.h"
#include "mixer/voice.h"
#include "tests/support/reference_mixer.h"

using namespace dravo;

namespace {

Mixer mixer;
Timing timing = timing_derive(44100);
SampleBank bank;  // the samples the voices play

void mix(float* destination, int32_t frames) {
    mixer_mix_voices(&mixer, &bank.song, timing, 0, destination, frames);
}
void reference_mix(Mixer* reference, float* destination, int32_t frames) {
    reference_mix_voices(reference, &bank.song, timing, destination, frames);
}

constexpr double one_255 = 1.0f / 255.0f;
constexpr int64_t unit = int64_t(1) << 32;

// A decoded sample as the loader leaves it: the samples, the seam after a loop, then 512 zeros.
// The data is its own allocation of exactly that size, so a read outside it is caught by the
// address sanitizer.
struct TestSample {
    std::vector<int16_t> data;
    Sample sample{};

    TestSample(std::vector<int16_t> values, uint8_t mode, uint32_t loop_start = 0, uint32_t loop_end = 0)
        : data(std::move(values)) {
        const auto length = static_cast<uint32_t>(data.size());
        data.resize(length + 512, 0);
        sample.data = data.data();
        sample.length = length;
        sample.loop_mode = mode;
        if (mode == LOOP_NONE) {
            loop_start = 0;
            loop_end = length;
        }
        sample.loop_start = loop_start;
        sample.loop_length = loop_end - loop_start;
        if (mode == LOOP_FORWARD) data[loop_end] = data[loop_start];
        if (mode == LOOP_PINGPONG) data[loop_end] = data[loop_end - 1];
    }
};

std::vector<int16_t> constant(size_t count, int16_t value) { return std::vector<int16_t>(count, value); }

std::vector<int16_t> counting(size_t count) {
    std::vector<int16_t> values(count);
    for (size_t k = 0; k < count; ++k) values[k] = static_cast<int16_t>(100 * (k + 1));
    return values;
}

std::string voice_differences(const Voice& a, const Voice& b) {
    std::ostringstream out;
    auto field = [&](const char* name, auto x, auto y) {
        if (std::memcmp(&x, &y, sizeof x) != 0) out << " " << name << " " << x << " vs " << y;
    };
    field("index", a.index, b.index);
    field("volume", a.volume, b.volume);
    field("frequency", a.frequency, b.frequency);
    field("panning", a.panning, b.panning);
    field("mix_volume", a.mix_volume, b.mix_volume);
    field("mix_panning", a.mix_panning, b.mix_panning);
    field("start_offset", a.start_offset, b.start_offset);
    field("sample", a.sample, b.sample);
    field("target_left", a.target_left, b.target_left);
    field("target_right", a.target_right, b.target_right);
    field("position", a.position, b.position);
    field("position_fraction", a.position_fraction, b.position_fraction);
    field("step_fraction", a.step_fraction, b.step_fraction);
    field("step_whole", a.step_whole, b.step_whole);
    field("direction", a.direction, b.direction);
    field("ramp_target_left", a.ramp_target_left, b.ramp_target_left);
    field("ramp_target_right", a.ramp_target_right, b.ramp_target_right);
    field("current_left", a.current_left, b.current_left);
    field("current_right", a.current_right, b.current_right);
    field("ramp_step_left", a.ramp_step_left, b.ramp_step_left);
    field("ramp_step_right", a.ramp_step_right, b.ramp_step_right);
    field("ramp_remaining", a.ramp_remaining, b.ramp_remaining);
    return out.str();
}

float gain(int32_t target) { return single(target * one_255); }

class VoiceMixer : public ::testing::Test {
protected:
    void SetUp() override {
        bank.clear();
        timing = timing_derive(44100);
        mixer_reset(&mixer);
    }

    // A playing voice at the given position and step, ramp finished, gains at the targets.
    static Voice& play(int number, const Sample* sample, int32_t position, uint32_t fraction, double step,
                       int32_t target_left = 255, int32_t target_right = 255) {
        Voice& v = mixer.voices[number];
        v.sample = bank.add(sample);
        v.position = position;
        v.position_fraction = fraction;
        const auto fixed = static_cast<uint64_t>(std::llround(step * 4294967296.0));
        v.step_whole = static_cast<int32_t>(fixed >> 32);
        v.step_fraction = static_cast<uint32_t>(fixed);
        v.direction = DIRECTION_FORWARD;
        v.target_left = v.ramp_target_left = target_left;
        v.target_right = v.ramp_target_right = target_right;
        v.current_left = target_left * 256;
        v.current_right = target_right * 256;
        v.ramp_remaining = 0;
        return v;
    }

    // As a note start leaves the voice: gains rising from silence.
    static Voice& trigger(int number, const Sample* sample, double step, int32_t target_left,
                          int32_t target_right) {
        Voice& v = play(number, sample, 0, 0, step, target_left, target_right);
        v.current_left = v.current_right = 0;
        return v;
    }
};

TEST_F(VoiceMixer, FrameCountBelowOneChangesNothing) {
    TestSample s(counting(50), LOOP_FORWARD, 10, 40);
    Voice& v = trigger(3, &s.sample, 1.3, 200, 100);
    std::vector<float> buffer(64, 0.0f);
    mix(buffer.data(), 7);  // leaves a ramp under way
    const Voice before = v;
    const std::vector<float> snapshot = buffer;
    for (int32_t count : {0, -1, INT32_MIN}) {
        mix(buffer.data(), count);
        EXPECT_EQ(buffer, snapshot) << count;
        EXPECT_EQ(voice_differences(v, before), "") << count;
    }
}

// Frame k of a note start is mixed at k times the ramp step, and from the end of the ramp on at
// the target gain. Panning 255, 128 and 0 for a voice volume of 382 give these targets.
TEST_F(VoiceMixer, NoteStartRampsLinearlyToItsTargets) {
    struct Case {
        int32_t left, right;
    };
    TestSample s(constant(1000, 1000), LOOP_FORWARD, 0, 1000);
    for (const Case c : {Case{382, 0}, Case{191, 190}, Case{0, 382}, Case{1, 255}}) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right);
        mixer_reset(&mixer);
        trigger(0, &s.sample, 1.0, c.left, c.right);
        std::vector<float> buffer(2 * 300, 0.0f);
        mix(buffer.data(), 300);
        const float step_left = single(c.left * one_255 * timing.ramp_reciprocal);
        const float step_right = single(c.right * one_255 * timing.ramp_reciprocal);
        for (int k = 0; k < 300; ++k) {
            const double gain_left = k < 128 ? k * static_cast<double>(step_left) : gain(c.left);
            const double gain_right = k < 128 ? k * static_cast<double>(step_right) : gain(c.right);
            ASSERT_EQ(buffer[2 * k], single(1000.0 * gain_left)) << "frame " << k;
            ASSERT_EQ(buffer[2 * k + 1], single(1000.0 * gain_right)) << "frame " << k;
        }
        const Voice& v = mixer.voices[0];
        EXPECT_EQ(v.current_left, c.left * 256);
        EXPECT_EQ(v.current_right, c.right * 256);
        EXPECT_EQ(v.ramp_remaining, 0);
        EXPECT_EQ(v.ramp_step_left, 0.0f);
        EXPECT_EQ(v.ramp_step_right, 0.0f);
    }
}

// A ramp cut by the end of a call goes on in the next one with the same step, from the gain
// reached so far (rounded to 1/256 of a volume step), and still ends exactly on the target.
TEST_F(VoiceMixer, RampStraddlingTwoCallsFormsOneLine) {
    TestSample s(constant(1000, 1000), LOOP_FORWARD, 0, 1000);
    Voice& v = trigger(5, &s.sample, 1.0, 300, 77);
    std::vector<float> first(2 * 50, 0.0f), second(2 * 200, 0.0f);
    mix(first.data(), 50);
    EXPECT_EQ(v.ramp_remaining, 78);
    const float step_left = single(300 * one_255 * timing.ramp_reciprocal);
    EXPECT_EQ(v.ramp_step_left, step_left);
    EXPECT_EQ(v.current_left, static_cast<int32_t>(std::nearbyint(50 * double(step_left) * 255 * 256)));

    mix(second.data(), 200);
    const double tolerance = 1000.0 * (0.5 / (255 * 256) + 0x1p-22);
    for (int j = 0; j < 78; ++j)
        ASSERT_NEAR(second[2 * j], 1000.0 * (50 + j) * step_left, tolerance) << "frame " << j;
    for (int j = 78; j < 200; ++j) ASSERT_EQ(second[2 * j], single(1000.0 * gain(300)));
    EXPECT_EQ(v.current_left, 300 * 256);
    EXPECT_EQ(v.current_right, 77 * 256);
}

TEST_F(VoiceMixer, OneSideChangingAloneLeavesTheOtherConstant) {
    TestSample s(constant(1000, 1000), LOOP_FORWARD, 0, 1000);
    Voice& v = play(0, &s.sample, 0, 0, 1.0, 100, 200);
    v.target_left = 250;
    std::vector<float> buffer(2 * 200, 0.0f);
    mix(buffer.data(), 200);
    EXPECT_EQ(v.ramp_step_right, 0.0f);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(buffer[2 * k + 1], single(1000.0 * gain(200)));
    EXPECT_GT(buffer[2 * 64], buffer[0]);
    EXPECT_EQ(buffer[2 * 199], single(1000.0 * gain(250)));
    EXPECT_EQ(v.current_left, 250 * 256);
}

// An unlooped sample plays to its end, the last frame before the end included, and the voice
// goes idle at position 0; the frames after it are left alone.
TEST_F(VoiceMixer, UnloopedSampleEndsAfterItsLastFrame) {
    struct Case {
        uint32_t length;
        double step;
        int frames;
    };
    for (const Case c : {Case{1, 1.0, 1}, Case{5, 1.0, 5}, Case{4, 0.5, 8}, Case{10, 3.0, 4}}) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " step " << c.step);
        TestSample s(counting(c.length), LOOP_NONE);
        Voice& v = play(1, &s.sample, 0, 0, c.step);
        std::vector<float> buffer(2 * 20, -1.0f);
        mix(buffer.data(), 20);
        for (int k = 0; k < 20; ++k) {
            if (k < c.frames)
                EXPECT_NE(buffer[2 * k], -1.0f) << "frame " << k;
            else
                EXPECT_EQ(buffer[2 * k], -1.0f) << "frame " << k;
        }
        if (c.step == 1.0) {  // whole positions: the frames are the samples themselves
            EXPECT_EQ(buffer[2 * (c.frames - 1)], -1.0f + static_cast<float>(100 * c.length));
        }
        EXPECT_EQ(v.sample, voice_idle);
        EXPECT_EQ(v.position, 0);
        EXPECT_EQ(v.position_fraction, 0u);
    }
}

// A forward loop shorter than the step wraps by several loop lengths at once and keeps the
// fraction: the position is always the unwrapped one brought back into the loop.
TEST_F(VoiceMixer, ForwardLoopWrapsAndKeepsTheFraction) {
    struct Case {
        uint32_t loop_start, loop_end;
        double step;
    };
    for (const Case c : {Case{10, 13, 7.25}, Case{0, 1, 2.5}, Case{4, 6, 1.75}, Case{3, 40, 0.3}}) {
        SCOPED_TRACE(testing::Message() << c.loop_start << ".." << c.loop_end << " step " << c.step);
        TestSample s(counting(c.loop_end + 5), LOOP_FORWARD, c.loop_start, c.loop_end);
        Voice& v = play(2, &s.sample, 0, 0x12345678, c.step);
        const int64_t step = int64_t(v.step_whole) * unit + v.step_fraction;
        int64_t unwrapped = 0x12345678;
        std::vector<float> buffer(2 * 16);
        for (int call = 1; call <= 16; ++call) {
            mix(buffer.data(), call);
            unwrapped += call * step;
            int64_t whole = unwrapped >> 32;
            if (whole >= c.loop_end)
                whole = c.loop_start + (whole - c.loop_start) % (c.loop_end - c.loop_start);
            ASSERT_EQ(v.position, whole) << "call " << call;
            ASSERT_EQ(v.position_fraction, static_cast<uint32_t>(unwrapped)) << "call " << call;
        }
    }
}

// Reaching the loop end exactly turns the voice to one unit below it; coming back down with the
// same step it turns at the loop start onto the mirror image of where it began.
TEST_F(VoiceMixer, PingPongTurnsAtExactBoundaries) {
    TestSample s(counting(12), LOOP_PINGPONG, 4, 8);
    Voice& v = play(4, &s.sample, 6, 0, 1.0);
    std::vector<float> buffer(2 * 8);
    mix(buffer.data(), 2);
    EXPECT_EQ(v.position, 7);
    EXPECT_EQ(v.position_fraction, 0xFFFFFFFFu);
    EXPECT_EQ(v.direction, DIRECTION_BACKWARD);
    mix(buffer.data(), 4);
    EXPECT_EQ(v.position, 4);
    EXPECT_EQ(v.position_fraction, 0u);
    EXPECT_EQ(v.direction, DIRECTION_FORWARD);
}

// A backward voice that lands exactly on a loop start of 0 turns to one unit below the data. The
// next frame reads sample 0 twice instead of the sample before the data.
TEST_F(VoiceMixer, PingPongTurnAtSampleZeroStaysInsideTheData) {
    TestSample s({1000, 2000, 3000, 4000}, LOOP_PINGPONG, 0, 4);
    Voice& v = play(0, &s.sample, 3, 0, 1.0);
    v.direction = DIRECTION_BACKWARD;
    std::vector<float> buffer(2 * 4, 0.0f);
    mix(buffer.data(), 4);
    EXPECT_EQ(buffer[0], 4000.0f);
    EXPECT_EQ(buffer[2], 3000.0f);
    EXPECT_EQ(buffer[4], 2000.0f);
    EXPECT_EQ(buffer[6], 1000.0f);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.position_fraction, 0xFFFFFFFFu);
    EXPECT_EQ(v.direction, DIRECTION_FORWARD);
}

// The stand-in, an empty sample, and a sample whose block was never decoded, stop the voice at
// once. None has data to read: a read would fault.
TEST_F(VoiceMixer, SampleWithoutDataGoesIdleAtOnce) {
    Sample undecoded{};
    undecoded.loop_start = 10;
    undecoded.loop_length = 90;
    undecoded.loop_mode = LOOP_FORWARD;
    Sample undecoded_pingpong = undecoded;
    undecoded_pingpong.loop_mode = LOOP_PINGPONG;
    Sample empty{};
    for (const Sample* sample : std::initializer_list<const Sample*>{&stand_in_sample, &empty, &undecoded,
                                                                    &undecoded_pingpong}) {
        Voice& v = trigger(9, sample, 1.0, 255, 255);
        std::vector<float> buffer(2 * 10, 0.0f);
        mix(buffer.data(), 10);
        EXPECT_EQ(buffer, std::vector<float>(2 * 10, 0.0f));
        EXPECT_EQ(v.sample, voice_idle);
        EXPECT_EQ(v.position, 0);
    }
}

// Samples of every loop kind, short and long, loops of one sample and loops starting at 0, full
// 16-bit range, plus the two samples without data.
struct SampleSet {
    std::vector<std::unique_ptr<TestSample>> owned;
    std::vector<const Sample*> all;
    Sample undecoded{};

    explicit SampleSet(std::mt19937& rng) {
        std::uniform_int_distribution<int> value(-32768, 32767);
        auto add = [&](uint32_t length, uint8_t mode, uint32_t loop_start, uint32_t loop_end) {
            std::vector<int16_t> data(length);
            for (auto& x : data) x = static_cast<int16_t>(value(rng));
            if (length > 2) data[0] = -32768, data[1] = 32767;
            owned.push_back(std::make_unique<TestSample>(std::move(data), mode, loop_start, loop_end));
            all.push_back(&owned.back()->sample);
        };
        for (uint32_t length : {1u, 2u, 37u, 3000u}) add(length, LOOP_NONE, 0, 0);
        add(1, LOOP_FORWARD, 0, 1);
        add(20, LOOP_FORWARD, 10, 13);
        add(2100, LOOP_FORWARD, 100, 2100);
        add(64, LOOP_FORWARD, 0, 64);
        add(1, LOOP_PINGPONG, 0, 1);
        add(7, LOOP_PINGPONG, 0, 7);
        add(9, LOOP_PINGPONG, 5, 6);
        add(1100, LOOP_PINGPONG, 50, 1100);
        add(400, LOOP_PINGPONG, 0, 300);
        undecoded.loop_length = 100;
        undecoded.loop_mode = LOOP_FORWARD;
        all.push_back(&undecoded);
        all.push_back(&stand_in_sample);
    }
};

// A voice in a state the replayer and the mixer can leave it in.
void random_voice(Voice& v, const SampleSet& samples, std::mt19937& rng) {
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const Sample* sample = samples.all[below(static_cast<uint32_t>(samples.all.size()))];
    v.sample = bank.add(sample);
    const uint32_t loop_start = sample->loop_start;
    const uint32_t loop_end = sample->loop_start + sample->loop_length;

    double step = 0;
    switch (below(6)) {
        case 0: step = 1.0; break;
        case 1: step = 2.0; break;
        case 2: step = 0.5; break;
        case 3: step = 3.0 + 40.0 * std::uniform_real_distribution<double>()(rng); break;
        default: step = 0.01 + 3.0 * std::uniform_real_distribution<double>()(rng); break;
    }
    const auto fixed = static_cast<uint64_t>(step * 4294967296.0);
    v.step_whole = static_cast<int32_t>(fixed >> 32);
    v.step_fraction = v.step_whole == 0 || below(2) ? static_cast<uint32_t>(fixed) : 0;

    v.direction = DIRECTION_FORWARD;
    v.position_fraction = below(2) ? static_cast<uint32_t>(rng()) : 0;
    v.position = loop_end > 0 ? static_cast<int32_t>(below(loop_end)) : 0;
    if (sample->data == nullptr) v.position = v.position_fraction = 0;
    if (sample->data != nullptr && sample->loop_mode == LOOP_PINGPONG) {
        switch (below(4)) {
            case 0:  // moving back through the loop
                v.direction = DIRECTION_BACKWARD;
                v.position = static_cast<int32_t>(loop_start + below(loop_end - loop_start));
                break;
            case 1:  // exactly on the loop start, moving back
                v.direction = DIRECTION_BACKWARD;
                v.position = static_cast<int32_t>(loop_start);
                v.position_fraction = 0;
                break;
            case 2:  // just turned there
                v.position = static_cast<int32_t>(loop_start) - 1;
                v.position_fraction = 0xFFFFFFFFu;
                break;
            default: break;
        }
    }

    std::uniform_int_distribution<int32_t> target(0, 420);
    v.target_left = below(5) == 0 ? 0 : target(rng);
    v.target_right = below(5) == 0 ? 0 : target(rng);
    v.current_left =
        below(3) == 0 ? v.target_left * 256 : target(rng) * 256 + static_cast<int32_t>(below(256));
    v.current_right =
        below(3) == 0 ? v.target_right * 256 : target(rng) * 256 + static_cast<int32_t>(below(256));
    const bool ramp_under_way = below(2) == 0;
    v.ramp_remaining = ramp_under_way ? 1 + static_cast<int32_t>(below(timing.ramp_frames)) : 0;
    v.ramp_target_left = below(4) == 0 ? target(rng) : v.target_left;
    v.ramp_target_right = below(4) == 0 ? target(rng) : v.target_right;
    const int32_t change_left = v.ramp_target_left - (v.current_left >> 8);
    const int32_t change_right = v.ramp_target_right - (v.current_right >> 8);
    v.ramp_step_left = ramp_under_way ? single(change_left * one_255 * timing.ramp_reciprocal) : 0.0f;
    v.ramp_step_right = ramp_under_way ? single(change_right * one_255 * timing.ramp_reciprocal) : 0.0f;
    v.volume = v.mix_volume = static_cast<int32_t>(below(400));
    v.panning = v.mix_panning = static_cast<int32_t>(below(256));
    v.frequency = static_cast<int32_t>(below(100000));
    v.start_offset = below(3) == 0 ? below(5000) : 0;
}

void compare_with_reference(uint32_t seed) {
    std::mt19937 rng(seed);
    SampleSet samples(rng);
    constexpr int max_frames = 2000;
    std::uniform_real_distribution<float> level(-30000.0f, 30000.0f);
    for (int trial = 0; trial < 120; ++trial) {
        const int32_t rates[] = {44100, 48000, 22050, 8000};
        timing = timing_derive(rates[trial % 4]);
        mixer_reset(&mixer);
        for (int n = 0; n < VOICE_COUNT; ++n)
            if (rng() % 5 != 0) random_voice(mixer.voices[n], samples, rng);
        Mixer reference = mixer;
        std::vector<float> fast(2 * max_frames);
        for (float& x : fast) x = rng() % 3 == 0 ? 0.0f : level(rng);
        std::vector<float> slow = fast;

        for (int call = 0; call < 5; ++call) {
            const int32_t counts[] = {-1, 0, 1, 2, 3, timing.ramp_frames, timing.ramp_frames + 1, max_frames};
            const int32_t count =
                rng() % 2 ? counts[rng() % 8] : 1 + static_cast<int32_t>(rng() % max_frames);
            const int32_t offset = static_cast<int32_t>(rng() % (max_frames - std::max(count, 0) + 1));
            SCOPED_TRACE(testing::Message() << "trial " << trial << " call " << call << " frames " << count);
            mix(fast.data() + 2 * offset, count);
            reference_mix(&reference, slow.data() + 2 * offset, count);
            ASSERT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)), 0);
            for (int n = 0; n < VOICE_COUNT; ++n)
                ASSERT_EQ(voice_differences(mixer.voices[n], reference.voices[n]), "") << "voice " << n;

            // what the replayer may do between two calls: new targets, a new pitch, a note start
            for (int n = 0; n < VOICE_COUNT; ++n) {
                Voice& a = mixer.voices[n];
                Voice& b = reference.voices[n];
                switch (rng() % 12) {
                    case 0: a.target_left = b.target_left = static_cast<int32_t>(rng() % 400); break;
                    case 1: a.target_left = b.target_left = a.target_right = b.target_right = 0; break;
                    case 2: a.step_fraction = b.step_fraction = static_cast<uint32_t>(rng()) | 1; break;
                    case 3:
                        random_voice(a, samples, rng);
                        a.current_left = a.current_right = a.ramp_remaining = 0;
                        b = a;
                        break;
                    default: break;
                }
            }
        }
    }
}

// What the processor offers, as the mixer found at start-up (read before any test changes it;
// not at static initialization, which may come before the mixer's own).
bool has_avx2() {
    static const bool found = mixer_use_avx2;
    return found;
}

bool has_avx512() {
    static const bool found = mixer_use_avx512;
    return found;
}

// Selects the frame loops of a level (0: two frames at a time, 1: AVX2, 2: AVX-512); false
// where the processor lacks them.
bool use_frame_loops(int level) {
    const bool avx2 = has_avx2(), avx512 = has_avx512();
    if ((level >= 1 && !avx2) || (level >= 2 && !avx512)) return false;
    mixer_use_avx2 = level >= 1;
    mixer_use_avx512 = level >= 2;
    return true;
}

void use_best_frame_loops() {
    mixer_use_avx2 = has_avx2();
    mixer_use_avx512 = has_avx512();
}

const char* frame_loops_name(int level) {
    return level == 0 ? "two frames at a time" : level == 1 ? "AVX2" : "AVX-512";
}

// The frame loops work in blocks of four and eight frames, read the samples of a block at once
// when the step is below two, and take a ramp's gains block by block. Every call length from 1 to
// 21 frames, at offsets that split the blocks every way, for steps on both sides of 1, 2 and 4,
// forward and backward: ramps that cross blocks and calls, loops ending inside a block, samples
// ending mid-block.
TEST_F(VoiceMixer, BlockEdgesMatchTheReferenceBitForBit) {
    struct Shape {
        const char* name;
        uint32_t length;
        uint8_t mode;
        uint32_t loop_start, loop_end;
    };
    const Shape shapes[] = {{"ends mid-block", 23, LOOP_NONE, 0, 0},
                            {"short forward loop", 40, LOOP_FORWARD, 29, 35},
                            {"ping-pong", 60, LOOP_PINGPONG, 9, 50},
                            {"ping-pong from 0", 12, LOOP_PINGPONG, 0, 12}};
    const double steps[] = {0.37, 1.0, 1.5, 1.9999999, 2.0, 2.75, 3.9999999, 4.0, 6.1};
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (const Shape& shape : shapes) {
        std::vector<int16_t> data(shape.length);
        for (auto& x : data) x = static_cast<int16_t>(value(rng));
        TestSample s(data, shape.mode, shape.loop_start, shape.loop_end);
        for (const double step : steps) {
            for (const int level : {0, 1, 2}) {
                if (!use_frame_loops(level)) continue;
                SCOPED_TRACE(testing::Message()
                             << shape.name << ", step " << step << ", " << frame_loops_name(level));
                // voice 0 plays on, voice 1 starts a ramp every call, voice 2 starts at the loop's
                // (or the sample's) last sample and, in a ping-pong loop, moves backward
                for (int n = 0; n < VOICE_COUNT; ++n) mixer.voices[n].sample = voice_idle;
                play(0, &s.sample, 0, 0x9E3779B9u, step, 300, 41);
                trigger(1, &s.sample, step, 255, 170);
                const auto last = static_cast<int32_t>(s.sample.loop_start + s.sample.loop_length) - 1;
                Voice& back = play(2, &s.sample, last, 0x40000000u, step, 90, 380);
                if (shape.mode == LOOP_PINGPONG) back.direction = DIRECTION_BACKWARD;
                Mixer reference = mixer;
                std::vector<float> fast(2 * 64, 0.5f), slow = fast;
                for (int32_t count = 1; count <= 21; ++count) {
                    const int32_t offset = count % 7;
                    mix(fast.data() + 2 * offset, count);
                    reference_mix(&reference, slow.data() + 2 * offset, count);
                    ASSERT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)), 0) << count;
                    for (int n = 0; n < 3; ++n)
                        ASSERT_EQ(voice_differences(mixer.voices[n], reference.voices[n]), "")
                            << "voice " << n << ", " << count;
                    mixer.voices[1].target_left = reference.voices[1].target_left = (count * 37) % 400;
                }
            }
        }
    }
    use_best_frame_loops();
}

// Run for each frame loop the processor offers: two frames at a time, four and eight with AVX2,
// eight in 512-bit registers with AVX-512.
TEST_F(VoiceMixer, MatchesTheReferenceBitForBit) {
    for (const int level : {0, 1, 2}) {
        if (!use_frame_loops(level)) continue;
        SCOPED_TRACE(frame_loops_name(level));
        compare_with_reference(20240611);
    }
    use_best_frame_loops();
}

}  // namespace
