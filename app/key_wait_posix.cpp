#include "app/key_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr unsigned char escape_byte = 0x1B;
// An Escape byte followed this soon by another byte begins a sequence; terminals send a
// sequence's bytes together.
constexpr int sequence_gap_ms = 100;

int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
    const int saved = errno;
    const char byte = number == SIGCONT ? 'c' : 'q';
    [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
    errno = saved;
}

enum class Input { plain, escape, csi, ss3 };

// One byte of terminal input; true when it shows the Escape before it was a lone one.
bool read_byte(Input* state, unsigned char byte) {
    switch (*state) {
        case Input::plain:
            if (byte == escape_byte) *state = Input::escape;
            return false;
        case Input::escape:
            if (byte == escape_byte) return true;  // Escape pressed twice
            *state = byte == '[' ? Input::csi : byte == 'O' ? Input::ss3 : Input::plain;
            return false;
        case Input::csi:  // parameters and intermediates run until a final byte
            if (byte >= 0x40 && byte <= 0x7E) *state = Input::plain;
            return false;
        case Input::ss3: *state = Input::plain; return false;
    }
    return false;
}

struct Terminal {
    int fd = -1;
    termios saved{};
    bool raw = false;       // our settings are in force
    bool watching = false;  // the program is in the foreground and reads the terminal

    // Takes the terminal when the program is in its foreground process group: a background
    // process that read it or changed its settings would be stopped.
    void take() {
        watching = fd >= 0 && tcgetpgrp(fd) == getpgrp();
        if (!watching) return;
        termios quiet = saved;
        // no line editing and no echo; Ctrl-C still sends SIGINT
        quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        raw = tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    void restore() {
        if (raw && fd >= 0 && tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &saved);
        raw = false;
    }
};

// The wait in progress, between key_wait_open and key_wait_close.
Terminal terminal;
Input state = Input::plain;
bool ended = false;
std::chrono::steady_clock::time_point escape_at;  // when the Escape now in state came

}  // namespace

void key_wait_setup() {
    if (pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;  // the signals keep their default
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGCONT, &action, nullptr);
}

void key_wait_open() {
    terminal = Terminal{};
    state = Input::plain;
    ended = false;
    terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.fd >= 0 && tcgetattr(terminal.fd, &terminal.saved) != 0) {
        close(terminal.fd);
        terminal.fd = -1;
    }
    terminal.take();
}

bool key_wait_for(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto milliseconds_until = [](clock::time_point when) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
    };
    while (!ended) {
        int wait_ms = -1;
        // an Escape waiting to be told from a sequence is settled first, the timeout after it
        if (state == Input::escape) {
            wait_ms = milliseconds_until(escape_at + std::chrono::milliseconds(sequence_gap_ms));
        } else if (timeout_ms >= 0) {
            wait_ms = milliseconds_until(deadline);
            if (wait_ms == 0) return false;
        }
        pollfd watched[2] = {{signal_pipe[0], POLLIN, 0}, {terminal.watching ? terminal.fd : -1, POLLIN, 0}};
        const int ready = poll(watched, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            ended = true;
            break;
        }
        if (ready == 0) {
            // nothing followed the Escape within the gap
            if (state == Input::escape &&
                escape_at + std::chrono::milliseconds(sequence_gap_ms) <= clock::now())
                ended = true;
            continue;
        }
        if (watched[0].revents & POLLIN) {
            char signals[64];
            const ssize_t count = read(signal_pipe[0], signals, sizeof signals);
            for (ssize_t k = 0; k < count; ++k) {
                if (signals[k] == 'q') ended = true;
                if (signals[k] == 'c') terminal.take();  // back from a stop, maybe in the foreground
            }
        }
        if (!ended && terminal.watching && watched[1].revents != 0) {
            unsigned char bytes[64];
            const ssize_t count = read(terminal.fd, bytes, sizeof bytes);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {  // the terminal went away: only the signals are left
                terminal.watching = false;
                state = Input::plain;
                continue;
            }
            for (ssize_t k = 0; k < count && !ended; ++k) {
                ended = read_byte(&state, bytes[k]);
                if (state == Input::escape) escape_at = clock::now();
            }
        }
    }
    return true;
}

void key_wait_close() {
    terminal.restore();
    if (terminal.fd >= 0) close(terminal.fd);
    terminal.fd = -1;
}

void key_wait_escape() {
    key_wait_open();
    while (!key_wait_for(-1)) {}
    key_wait_close();
}
