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

// The console's input between key_wait_open and key_wait_close, for key_wait_key: the console's
// own (CONIN$), not standard input, which may be a file or a pipe. Its mode is left as it is:
// key events come whatever the mode.
HANDLE console_input = INVALID_HANDLE_VALUE;
// A key held down comes as one record with a count: the presses of it still to be given.
int repeats = 0;
int repeated = key_none;

// Whether a stop request or Escape has come; once one has, it stays.
bool stop_asked() {
    if (quit_requested.load(std::memory_order_acquire)) return true;
    // 0x8000: down now; 0x0001: pressed since the previous look (a quick tap falls between)
    if ((GetAsyncKeyState(VK_ESCAPE) & 0x8001) == 0) return false;
    quit_requested.store(true, std::memory_order_release);
    return true;
}

// The key a console key press gives key_wait_key, or key_none.
int console_key(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return key_none;
    switch (key.wVirtualKeyCode) {
        case VK_ESCAPE: return key_stop;
        case VK_UP: return key_up;
        case VK_DOWN: return key_down;
        case VK_RIGHT: return key_right;
        case VK_LEFT: return key_left;
        default: break;
    }
    // what the key types in the keyboard's layout ('+' wherever it lies)
    const auto typed = static_cast<unsigned char>(key.uChar.AsciiChar);
    return typed >= ' ' && typed <= '~' ? typed : key_none;
}

}  // namespace

void key_wait_setup() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // forget a press from before the program started; a key held down now still counts
    GetAsyncKeyState(VK_ESCAPE);
}

void key_wait_open() {
    repeats = 0;
    console_input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
}

bool key_wait_for(int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (stop_asked()) return true;
        if (timeout_ms >= 0 && GetTickCount64() >= deadline) return false;
        Sleep(key_poll_ms);
    }
}

int key_wait_key(int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (stop_asked()) return key_stop;
        if (repeats > 0) {
            --repeats;
            return repeated;
        }
        DWORD waiting = 0;
        if (console_input != INVALID_HANDLE_VALUE && GetNumberOfConsoleInputEvents(console_input, &waiting) &&
            waiting > 0) {
            INPUT_RECORD record;
            DWORD read = 0;
            if (ReadConsoleInputA(console_input, &record, 1, &read) && read == 1 &&
                record.EventType == KEY_EVENT) {
                const int key = console_key(record.Event.KeyEvent);
                if (key == key_stop) quit_requested.store(true, std::memory_order_release);
                if (key != key_none) {
                    repeats =
                        record.Event.KeyEvent.wRepeatCount > 1 ? record.Event.KeyEvent.wRepeatCount - 1 : 0;
                    repeated = key;
                    return key;
                }
            }
            continue;
        }
        if (timeout_ms >= 0 && GetTickCount64() >= deadline) return key_none;
        Sleep(key_poll_ms);
    }
}

void key_wait_close() {
    if (console_input != INVALID_HANDLE_VALUE) CloseHandle(console_input);
    console_input = INVALID_HANDLE_VALUE;
}

void key_wait_escape() { key_wait_for(-1); }
