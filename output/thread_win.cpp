/*
 * Implements the render thread's services with Win32 threads, Sleep and the performance counter,
 * with the same record rules.
 */
#include <windows.h>

#include "output/thread.h"

namespace dravo {

namespace {

DWORD WINAPI run_entry(LPVOID record) {
    const auto* thread = static_cast<const PlatformThread*>(record);
    thread->entry(thread->argument);
    return 0;
}

}  // namespace

bool thread_start_time_critical(PlatformThread* thread, void (*entry)(void* argument), void* argument) {
    thread->entry = entry;
    thread->argument = argument;
    HANDLE handle = CreateThread(nullptr, 0, run_entry, thread, 0, nullptr);
    thread->running = handle != nullptr;
    if (!thread->running) return false;
    thread->handle = reinterpret_cast<uintptr_t>(handle);
    // The result is ignored, so a refused raise still counts as a successful start.
    SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void thread_join(PlatformThread* thread) {
    if (!thread->running) return;
    HANDLE handle = reinterpret_cast<HANDLE>(thread->handle);
    WaitForSingleObject(handle, INFINITE);
    // The handle is closed only after the wait, and clearing running makes a second join do
    // nothing.
    CloseHandle(handle);
    thread->running = false;
}

void thread_sleep_ms(uint32_t ms) { Sleep(ms); }

void thread_sleep_ns(int64_t ns) {
    if (ns <= 0) return;
    // Sleep counts whole milliseconds; rounding up keeps the wake-up from coming early
    Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
}

int64_t thread_clock_ns() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // whole seconds apart from the rest, so that the product cannot overflow
    const int64_t seconds = count.QuadPart / frequency.QuadPart;
    const int64_t rest = count.QuadPart % frequency.QuadPart;
    // With frequency 10000000 and count 25000000: 2 s and a rest of 5000000 ticks give 2000000000
    // + 500000000 ns.
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency.QuadPart;
}

}  // namespace dravo
