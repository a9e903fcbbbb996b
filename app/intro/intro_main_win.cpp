// The intro build's dravo.exe (-DDRAVO_INTRO=ON): the whole system in its plainest form. The
// banner, the carried song decoded through the system's codec service, the ring and its
// time-critical render thread, Escape, exit 0; no arguments, no status line, no C runtime. The
// program starts here (the linker's entry point), with nothing of the C runtime set up: no
// constructors run, so everything it reaches is constant-initialised.
#include <windows.h>

#include <cstdarg>
#include <cstddef>

#include "app/key_wait.h"
#include "base/memory.h"
#include "base/timing.h"
#include "output/device.h"
#include "output/player.h"
#include "song/song.h"

using namespace dravo;

namespace {

// The one engine, static: its address folds into the code that reaches it.
constinit Player player{};

void write_text(DWORD handle, const char* text) {
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    DWORD written;
    WriteFile(GetStdHandle(handle), text, length, &written, nullptr);
}

// The messages main.cpp gives, on standard error, and exit status 1.
[[noreturn]] void fail(const char* what, const char* why) {
    write_text(STD_ERROR_HANDLE, what);
    write_text(STD_ERROR_HANDLE, why);
    write_text(STD_ERROR_HANDLE, "\n");
    ExitProcess(1);
}

}  // namespace

// The carried song as the intro carries it: in LZNT1 (cmake/lznt1_song.py), whose compressed
// chunks (its headers and patterns) the system's own ntdll.dll unpacks at start-up.
extern "C" {
extern const unsigned char song_lznt1[];
extern const unsigned long song_lznt1_size;
extern const unsigned long song_lznt1_unpacked_size;
__declspec(dllimport) LONG WINAPI RtlDecompressBuffer(USHORT format, UCHAR* unpacked, ULONG unpacked_size,
                                                      const UCHAR* packed, ULONG packed_size, ULONG* final_size);
}

// The messages' formatting through the system's msvcrt.dll rather than the C++ library's own
// printf (11 KB of it compressed, floating point and all): the engine formats only strings and
// integers. A message cut at the end of its buffer still ends in a zero.
extern "C" int __mingw_vsnprintf(char* text, size_t size, const char* format, va_list arguments) {
    const int length = _vsnprintf(text, size, format, arguments);
    if (size != 0) text[size - 1] = '\0';
    return length;
}

extern "C" [[noreturn]] void intro_start() {
    // What the C runtime's start-up does first: reset the x87 unit to 64-bit precision, on which
    // the C library's exp2() computes the pitch; the system's default gives other bits.
    asm volatile("fninit");
    key_wait_setup();
    // a write that fails leaves the exit status to the playback, as in main.cpp
    write_text(STD_OUTPUT_HANDLE, "dravo - bedre enn deg i hvertfall!!");
    // COMPRESSION_FORMAT_LZNT1; the block stays to the end of the process, as the song's memory
    constexpr USHORT lznt1 = 2;
    auto* packed = static_cast<uint8_t*>(mem_alloc_zeroed(song_lznt1_unpacked_size));
    ULONG unpacked_size = 0;
    if (packed == nullptr ||
        RtlDecompressBuffer(lznt1, packed, song_lznt1_unpacked_size, song_lznt1, song_lznt1_size, &unpacked_size) !=
            0 ||
        unpacked_size != song_lznt1_unpacked_size)
        fail("\ndravo: the carried song cannot be decoded: ", "its bytes could not be unpacked");
    char error[song_error_size];
    if (!player_open(&player, packed, timing_derive(44100), error, sizeof error))
        fail("\ndravo: the carried song cannot be decoded: ", error);
    if (!player_start(&player, platform_audio_device, error, sizeof error))
        fail("\ndravo: the audio device cannot be opened: ", error);
    key_wait_escape();
    player_stop(&player);  // the sound stops here; the song's memory goes with the process
    ExitProcess(0);
}
