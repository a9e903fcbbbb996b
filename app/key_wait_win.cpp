#include <windows.h>

#include <atomic>

#include "app/key_wait.h"

namespace {

// A few milliseconds between looks at the key: no busy loop, and a press is never missed, since
// the key state also keeps the "pressed since the last look" bit.
constexpr DWORD key_poll_ms = 5;

std::atomic<bool> quit_requested{false};

// Runs on a thread of its own that the system starts. Ctrl+C and Ctrl+Break end the wait like
// Escape; closing the console, logging off or shutting down end the process as soon as this
// returns, so it holds on while main stops the sound and returns (the system allows 5 s).
BOOL WINAPI on_console_event(DWORD event) {
    quit_requested.store(true, std::memory_order_release);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void key_wait_setup() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // forget a press from before the program started; a key held down now still counts
    GetAsyncKeyState(VK_ESCAPE);
}

void key_wait_open() {}

bool key_wait_for(int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (quit_requested.load(std::memory_order_acquire)) return true;
        // 0x8000: down now; 0x0001: pressed since the previous look (a quick tap falls between)
        if ((GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0) return true;
        if (timeout_ms >= 0 && GetTickCount64() >= deadline) return false;
        Sleep(key_poll_ms);
    }
}

void key_wait_close() {}

void key_wait_escape() { key_wait_for(-1); }
