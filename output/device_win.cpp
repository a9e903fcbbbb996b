#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cstdio>

#include "base/build.h"
#include "base/memory.h"
#include "output/device.h"

namespace dravo {

namespace {

// The buffer goes to the device in the pieces the writer marks written, each under a header of
// its own, queued in order: the device plays what is queued and, where it runs out, nothing
// until more comes, so it never plays a piece twice. A header is used again only pieces later,
// long after the device has given it back.
constexpr int header_count = 16;

// One open wave output.
struct WaveStream {
    HWAVEOUT wave_out;
    WAVEHDR headers[header_count];
    int next_header;
    const int16_t* loop_buffer;
    uint32_t loop_bytes;
    uint64_t queued_bytes;  // how far the buffer is queued, in bytes since play began
    uint64_t marked_bytes;  // how far the writer has marked it written
    bool paused;
    // The device counts bytes in 32 bits, which wrap after 6.8 hours at 44,100, and from 0 again
    // after a discard: the position is the bytes played before the last discard and the count
    // since, extended past its wraps by the writer, who alone moves either. Any thread may read
    // them: the sequence is odd while a discard moves them, and a reader that saw it change reads
    // again.
    std::atomic<uint32_t> sequence;
    std::atomic<uint64_t> base_bytes;
    std::atomic<uint64_t> extended_bytes;
};

WaveStream* wave_stream(AudioStream* stream) { return reinterpret_cast<WaveStream*>(stream); }

void set_error(char* error, size_t error_size, const char* call, MMRESULT result) {
    char text[MAXERRORLENGTH] = "";
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) text[0] = '\0';
    std::snprintf(error, error_size, "%s failed (%u)%s%s", call, result, text[0] != '\0' ? ": " : "", text);
}

AudioStream* wave_open(int32_t rate, char* error, size_t error_size) {
    auto* stream = static_cast<WaveStream*>(mem_alloc_zeroed(sizeof(WaveStream)));
    if (stream == nullptr) {
        std::snprintf(error, error_size, "not enough memory for the audio device");
        return nullptr;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    // device 0, not the mapper: the first output device, with no format conversion between
    const MMRESULT result = waveOutOpen(&stream->wave_out, 0, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        set_error(error, error_size, "waveOutOpen", result);
        mem_free(stream);
        return nullptr;
    }
    return reinterpret_cast<AudioStream*>(stream);
}

void unprepare_headers(WaveStream* stream) {
    for (WAVEHDR& header : stream->headers) {
        if ((header.dwFlags & WHDR_PREPARED) != 0) waveOutUnprepareHeader(stream->wave_out, &header, sizeof header);
    }
}

void wave_prepare(AudioStream* handle, const int16_t* buffer, uint32_t bytes) {
    WaveStream* stream = wave_stream(handle);
    stream->loop_buffer = buffer;
    stream->loop_bytes = bytes & ~3u;
    stream->queued_bytes = 0;
    stream->marked_bytes = 0;
    stream->base_bytes.store(0, std::memory_order_relaxed);
    stream->extended_bytes.store(0, std::memory_order_relaxed);
    // nothing plays until play: pieces queued before it wait
    waveOutPause(stream->wave_out);
}

// Queues the buffer from where it was queued up to the mark, one header a piece (two where the
// piece runs past the buffer's end). The writer's pace gives a header back long before its turn
// comes again; one still queued is waited for up to wait_limit_ms, and otherwise the pieces wait,
// in order, for the next call (the next mark or the next position query), so that the device never
// runs dry for want of a retry. The writer's thread only.
void queue_marked(WaveStream* stream, int wait_limit_ms) {
    while (stream->queued_bytes < stream->marked_bytes) {
        const uint32_t offset = static_cast<uint32_t>(stream->queued_bytes % stream->loop_bytes);
        uint32_t run = stream->loop_bytes - offset;
        if (stream->marked_bytes - stream->queued_bytes < run)
            run = static_cast<uint32_t>(stream->marked_bytes - stream->queued_bytes);
        WAVEHDR& header = stream->headers[stream->next_header];
        for (int wait_ms = 0;
             (header.dwFlags & WHDR_PREPARED) != 0 && (header.dwFlags & WHDR_DONE) == 0 && wait_ms < wait_limit_ms;
             ++wait_ms)
            Sleep(1);
        if ((header.dwFlags & WHDR_PREPARED) != 0 &&
            waveOutUnprepareHeader(stream->wave_out, &header, sizeof header) != MMSYSERR_NOERROR)
            return;
        stream->next_header = (stream->next_header + 1) % header_count;
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(stream->loop_buffer)) + offset;
        header.dwBufferLength = run;
        waveOutPrepareHeader(stream->wave_out, &header, sizeof header);
        waveOutWrite(stream->wave_out, &header, sizeof header);
        stream->queued_bytes += run;
    }
}

void wave_commit(AudioStream* handle, uint64_t bytes) {
    WaveStream* stream = wave_stream(handle);
    if (stream->loop_bytes == 0) return;
    bytes &= ~uint64_t{3};
    if (bytes > stream->marked_bytes) stream->marked_bytes = bytes;
    // the writes before the mark reach the device's reads behind the system call
    std::atomic_thread_fence(std::memory_order_release);
    queue_marked(stream, 200);
}

void wave_play(AudioStream* handle) { waveOutRestart(wave_stream(handle)->wave_out); }

// The device's 32-bit count extended from the count last known: past a wrap, never back.
uint64_t extend(uint64_t known, uint32_t count) {
    uint64_t now = (known & ~uint64_t{0xFFFFFFFF}) | count;
    if (now < known && known - now > uint64_t{1} << 31) now += uint64_t{1} << 32;  // wrapped
    return now < known ? known : now;
}

// The device's 32-bit count; `known` where it cannot be had.
uint32_t device_count(WaveStream* stream, uint64_t known) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(stream->wave_out, &time, sizeof time) != MMSYSERR_NOERROR)
        return static_cast<uint32_t>(known);
    // a driver without byte positions answers in another unit; samples are frames here
    return time.wType == TIME_SAMPLES ? time.u.sample * 4 : time.u.cb;
}

// The writer's: moves the extended count on.
uint64_t writer_played_bytes(WaveStream* stream) {
    const uint64_t known = stream->extended_bytes.load(std::memory_order_relaxed);
    const uint64_t now = extend(known, device_count(stream, known));
    stream->extended_bytes.store(now, std::memory_order_release);
    return stream->base_bytes.load(std::memory_order_relaxed) + now;
}

// Any thread's: reads without moving anything.
uint64_t reader_played_bytes(WaveStream* stream) {
    for (;;) {
        const uint32_t sequence = stream->sequence.load(std::memory_order_acquire);
        if ((sequence & 1) != 0) {
            Sleep(0);
            continue;
        }
        const uint64_t base = stream->base_bytes.load(std::memory_order_acquire);
        const uint64_t known = stream->extended_bytes.load(std::memory_order_acquire);
        const uint64_t now = extend(known, device_count(stream, known));
        if (stream->sequence.load(std::memory_order_acquire) == sequence) return base + now;
    }
}

uint64_t wave_position(AudioStream* handle) {
    WaveStream* stream = wave_stream(handle);
    // the device reads the buffer behind a system call: what was written before it is visible
    std::atomic_thread_fence(std::memory_order_release);
    if (stream->loop_bytes != 0 && stream->queued_bytes < stream->marked_bytes) queue_marked(stream, 0);
    return writer_played_bytes(stream);
}

uint64_t wave_heard(AudioStream* handle) { return reader_played_bytes(wave_stream(handle)) / 4; }

void wave_pause(AudioStream* handle, bool paused) {
    WaveStream* stream = wave_stream(handle);
    stream->paused = paused;
    if (paused) {
        waveOutPause(stream->wave_out);
    } else {
        waveOutRestart(stream->wave_out);
    }
}

// The queue is dropped with waveOutReset, which also sets the device's count back to 0: the bytes
// played so far become the base the count goes on from.
uint64_t wave_discard(AudioStream* handle) {
    WaveStream* stream = wave_stream(handle);
    stream->sequence.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t known = stream->extended_bytes.load(std::memory_order_relaxed);
    const uint64_t played = stream->base_bytes.load(std::memory_order_relaxed) + extend(known, device_count(stream, known));
    waveOutReset(stream->wave_out);
    unprepare_headers(stream);
    for (WAVEHDR& header : stream->headers) header = WAVEHDR{};
    stream->next_header = 0;
    if (stream->paused) waveOutPause(stream->wave_out);
    stream->base_bytes.store(played & ~uint64_t{3}, std::memory_order_relaxed);
    stream->extended_bytes.store(0, std::memory_order_relaxed);
    stream->queued_bytes = played & ~uint64_t{3};
    stream->marked_bytes = played & ~uint64_t{3};
    stream->sequence.fetch_add(1, std::memory_order_release);
    return played & ~uint64_t{3};
}

void wave_close(AudioStream* handle) {
    WaveStream* stream = wave_stream(handle);
    if (stream == nullptr) return;
    waveOutReset(stream->wave_out);
    // the device has given every header back: now they can be unprepared
    unprepare_headers(stream);
    waveOutClose(stream->wave_out);
    mem_free(stream);
}

}  // namespace

// The intro asks only for the sound: no position as heard, no pause, no discard.
const AudioDevice wave_out_audio_device = {wave_open,
                                           wave_prepare,
                                           wave_commit,
                                           wave_play,
                                           wave_position,
                                           wave_close,
                                           nullptr,
                                           intro_build ? nullptr : wave_heard,
                                           nullptr,
                                           intro_build ? nullptr : wave_pause,
                                           intro_build ? nullptr : wave_discard};

const AudioDevice* const platform_audio_device = &wave_out_audio_device;

}  // namespace dravo
