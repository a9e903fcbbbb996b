/*
 * Implements the render thread's services with POSIX threads, nanosleep and the monotonic clock. A
 * start records the entry and argument in the caller's PlatformThread, whose address the new
 * thread receives, so that record must outlive the thread until a join.
 */
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "output/thread.h"

namespace dravo {

namespace {

// The record handed to pthread_create; entry and argument are set before the thread starts, so it
// reads them complete.
void* run_entry(void* record) {
    const auto* thread = static_cast<const PlatformThread*>(record);
    thread->entry(thread->argument);
    return nullptr;
}

}  // namespace

bool thread_start_time_critical(PlatformThread* thread, void (*entry)(void* argument), void* argument) {
    pthread_t id{};
    thread->entry = entry;
    thread->argument = argument;
    thread->running = pthread_create(&id, nullptr, run_entry, thread) == 0;
    if (!thread->running) return false;
    thread->handle = static_cast<uintptr_t>(id);
    // the highest real-time priority; without the privilege for it the default stays
    sched_param priority{};
    priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // The result is not checked: a refused raise leaves the thread running at its default policy
    // and start still reports success.
    pthread_setschedparam(id, SCHED_FIFO, &priority);
    return true;
}

void thread_join(PlatformThread* thread) {
    if (!thread->running) return;
    pthread_join(static_cast<pthread_t>(thread->handle), nullptr);
    thread->running = false;
}

void thread_sleep_ms(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // On a signal nanosleep writes the unslept remainder back into left, so the loop sleeps only
    // what is left; 1500 ms becomes 1 s and 500000000 ns.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

void thread_sleep_ns(int64_t ns) {
    if (ns <= 0) return;
    timespec left{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

int64_t thread_clock_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace dravo
