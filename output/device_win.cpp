#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cstdio>

#include "output/device.h"
#include "output/output.h"

namespace {

HWAVEOUT wave_out;
// The buffer goes to the device in the pieces the writer marks written, each under a header of
// its own, queued in order: the device plays what is queued and, where it runs out, nothing
// until more comes, so it never plays a piece twice. A header is used again only pieces later,
// long after the device has given it back.
constexpr int header_count = 16;
WAVEHDR headers[header_count];
int next_header;
const int16_t* loop_buffer;
uint32_t loop_bytes;
uint64_t queued_bytes;  // how far the buffer is queued, in bytes since play began
uint64_t marked_bytes;  // how far the writer has marked it written
// The device counts bytes in 32 bits, which wrap after 6.8 hours at 44,100; the position
// extends them. Only one thread asks at a time (the render thread, or the starter before it).
uint32_t last_count;
uint64_t wrapped_bytes;

void set_error(const char* call, MMRESULT result) {
    char text[MAXERRORLENGTH] = "";
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) text[0] = '\0';
    std::snprintf(output_error, sizeof output_error, "%s failed (%u)%s%s", call, result,
                  text[0] != '\0' ? ": " : "", text);
}

bool wave_open(int32_t rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    // device 0, not the mapper: the first output device, with no format conversion between
    const MMRESULT result = waveOutOpen(&wave_out, 0, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        wave_out = nullptr;
        set_error("waveOutOpen", result);
        return false;
    }
    return true;
}

void unprepare_headers() {
    for (WAVEHDR& header : headers) {
        if ((header.dwFlags & WHDR_PREPARED) != 0) waveOutUnprepareHeader(wave_out, &header, sizeof header);
    }
}

void wave_prepare(const int16_t* buffer, uint32_t bytes) {
    if (wave_out == nullptr) return;
    loop_buffer = buffer;
    loop_bytes = bytes & ~3u;
    queued_bytes = 0;
    marked_bytes = 0;
    last_count = 0;
    wrapped_bytes = 0;
    // nothing plays until play: pieces queued before it wait
    waveOutPause(wave_out);
}

// Queues the buffer from where it was queued up to the mark, one header a piece (two where the
// piece runs past the buffer's end). The writer's pace gives a header back long before its turn
// comes again; one still queued is waited for up to wait_limit_ms, and otherwise the pieces wait,
// in order, for the next call (the next mark or the next position query), so that the device never
// runs dry for want of a retry.
void queue_marked(int wait_limit_ms) {
    while (queued_bytes < marked_bytes) {
        const uint32_t offset = static_cast<uint32_t>(queued_bytes % loop_bytes);
        uint32_t run = loop_bytes - offset;
        if (marked_bytes - queued_bytes < run) run = static_cast<uint32_t>(marked_bytes - queued_bytes);
        WAVEHDR& header = headers[next_header];
        for (int wait_ms = 0;
             (header.dwFlags & WHDR_PREPARED) != 0 && (header.dwFlags & WHDR_DONE) == 0 && wait_ms < wait_limit_ms;
             ++wait_ms)
            Sleep(1);
        if ((header.dwFlags & WHDR_PREPARED) != 0 &&
            waveOutUnprepareHeader(wave_out, &header, sizeof header) != MMSYSERR_NOERROR)
            return;
        next_header = (next_header + 1) % header_count;
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(loop_buffer)) + offset;
        header.dwBufferLength = run;
        waveOutPrepareHeader(wave_out, &header, sizeof header);
        waveOutWrite(wave_out, &header, sizeof header);
        queued_bytes += run;
    }
}

void wave_commit(uint64_t bytes) {
    if (wave_out == nullptr || loop_bytes == 0) return;
    bytes &= ~uint64_t{3};
    if (bytes > marked_bytes) marked_bytes = bytes;
    // the writes before the mark reach the device's reads behind the system call
    std::atomic_thread_fence(std::memory_order_release);
    queue_marked(200);
}

void wave_play() {
    if (wave_out == nullptr) return;
    waveOutRestart(wave_out);
}

uint64_t wave_position() {
    // the device reads the buffer behind a system call: what was written before it is visible
    std::atomic_thread_fence(std::memory_order_release);
    if (wave_out == nullptr) return 0;
    if (loop_bytes != 0 && queued_bytes < marked_bytes) queue_marked(0);
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(wave_out, &time, sizeof time) != MMSYSERR_NOERROR)
        return wrapped_bytes + last_count;
    // a driver without byte positions answers in another unit; samples are frames here
    uint32_t count = time.u.cb;
    if (time.wType == TIME_SAMPLES) count = time.u.sample * 4;
    if (count < last_count) wrapped_bytes += uint64_t{1} << 32;
    last_count = count;
    return wrapped_bytes + count;
}

void wave_unprepare() {
    if (wave_out == nullptr) return;
    // refused while a piece is queued, which it may be until the reset
    for (const WAVEHDR& header : headers) {
        if ((header.dwFlags & WHDR_PREPARED) != 0 && (header.dwFlags & WHDR_DONE) == 0) return;
    }
    unprepare_headers();
    loop_buffer = nullptr;
    loop_bytes = 0;
}

void wave_reset() {
    if (wave_out == nullptr) return;
    waveOutReset(wave_out);
    // the device has given every header back: now they can be unprepared
    unprepare_headers();
    loop_buffer = nullptr;
    loop_bytes = 0;
}

void wave_close() {
    if (wave_out == nullptr) return;
    waveOutClose(wave_out);
    wave_out = nullptr;
    for (WAVEHDR& header : headers) header = WAVEHDR{};
    next_header = 0;
}

}  // namespace

const AudioDevice wave_out_audio_device = {wave_open,      wave_prepare, wave_commit, wave_play,  wave_position,
                                           wave_unprepare, wave_reset,   wave_close,  nullptr,
                                           nullptr,        nullptr};

const AudioDevice* const platform_audio_device = &wave_out_audio_device;
