#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cstdio>

#include "output/device.h"
#include "output/output.h"

namespace {

HWAVEOUT wave_out;
WAVEHDR wave_header;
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

void wave_prepare(const int16_t* buffer, uint32_t bytes) {
    if (wave_out == nullptr) return;
    wave_header = WAVEHDR{};
    wave_header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(buffer));
    wave_header.dwBufferLength = bytes & ~3u;
    // the buffer is its own loop, played without end
    wave_header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    wave_header.dwLoops = 0xFFFFFFFF;
    waveOutPrepareHeader(wave_out, &wave_header, sizeof wave_header);
}

void wave_play() {
    if (wave_out == nullptr) return;
    last_count = 0;
    wrapped_bytes = 0;
    std::atomic_thread_fence(std::memory_order_release);
    waveOutWrite(wave_out, &wave_header, sizeof wave_header);
}

uint64_t wave_position() {
    // the device reads the buffer behind a system call: what was written before it is visible
    std::atomic_thread_fence(std::memory_order_release);
    if (wave_out == nullptr) return 0;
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
    if (wave_out == nullptr || (wave_header.dwFlags & WHDR_PREPARED) == 0) return;
    // refused while the buffer plays, which it does until the reset
    waveOutUnprepareHeader(wave_out, &wave_header, sizeof wave_header);
}

void wave_reset() {
    if (wave_out == nullptr) return;
    waveOutReset(wave_out);
    // the device has given the buffer back: now the header can be unprepared
    wave_unprepare();
}

void wave_close() {
    if (wave_out == nullptr) return;
    waveOutClose(wave_out);
    wave_out = nullptr;
    wave_header = WAVEHDR{};
}

}  // namespace

const AudioDevice wave_out_audio_device = {wave_open,      wave_prepare, wave_play, wave_position,
                                           wave_unprepare, wave_reset,   wave_close};

const AudioDevice* const platform_audio_device = &wave_out_audio_device;
