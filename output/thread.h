// The render thread's platform services: a thread at the highest priority the system grants,
// its join, a sleep and a clock. Beside the streaming engine so that the engine names no system call.
#pragma once

#include <cstdint>

namespace dravo {

struct PlatformThread {
    uintptr_t handle;  // the system's own thread handle
    bool running;      // started and not yet joined
    void (*entry)(void* argument);
    void* argument;
};

// Runs entry(argument) on a new thread, raised to time-critical priority (where the system
// refuses the raise, the thread runs at the default). The record must stay where it is until
// thread_join. False, with the record not running, when no thread could be made.
bool thread_start_time_critical(PlatformThread* thread, void (*entry)(void* argument), void* argument);
// Waits for the thread to return and releases it. Harmless on a record that is not running.
void thread_join(PlatformThread* thread);
// Gives up the processor for about ms milliseconds.
void thread_sleep_ms(uint32_t ms);
// Gives up the processor for at least ns nanoseconds, as finely as the system's timer allows.
void thread_sleep_ns(int64_t ns);
// A steady clock in nanoseconds from an unspecified start, never stepped by changes of the time
// of day.
int64_t thread_clock_ns();

}  // namespace dravo
