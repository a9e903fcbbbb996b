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

// The arrow key a sequence's final byte names, or key_none.
int arrow(unsigned char final_byte) {
    switch (final_byte) {
        case 'A': return key_up;
        case 'B': return key_down;
        case 'C': return key_right;
        case 'D': return key_left;
        default: return key_none;
    }
}

// One byte of terminal input: the key it completes, key_stop when it shows that the Escape
// before it was a lone one, else key_none.
int read_byte(Input* state, unsigned char byte) {
    switch (*state) {
        case Input::plain:
            if (byte == escape_byte) *state = Input::escape;
            return byte >= ' ' && byte <= '~' ? int{byte} : key_none;
        case Input::escape:
            if (byte == escape_byte) return key_stop;  // Escape pressed twice
            // a sequence begins, or the Escape came with a key (Alt), which is dropped
            *state = byte == '[' ? Input::csi : byte == 'O' ? Input::ss3 : Input::plain;
            return key_none;
        case Input::csi:  // parameters and intermediates run until a final byte
            if (byte < 0x40 || byte > 0x7E) return key_none;
            *state = Input::plain;
            return arrow(byte);
        case Input::ss3: *state = Input::plain; return arrow(byte);
    }
    return key_none;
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
// bytes read from the terminal and not yet taken, for keys typed faster than they are asked for
unsigned char pending[64];
ssize_t pending_at = 0, pending_count = 0;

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
    pending_at = pending_count = 0;
    terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.fd >= 0 && tcgetattr(terminal.fd, &terminal.saved) != 0) {
        close(terminal.fd);
        terminal.fd = -1;
    }
    terminal.take();
}

int key_wait_key(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto milliseconds_until = [](clock::time_point when) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
    };
    while (!ended) {
        while (pending_at < pending_count) {
            const int key = read_byte(&state, pending[pending_at++]);
            if (state == Input::escape) escape_at = clock::now();
            if (key == key_stop) ended = true;
            if (key != key_none) return key;
        }
        int wait_ms = -1;
        // an Escape waiting to be told from a sequence is settled first, the timeout after it
        if (state == Input::escape) {
            wait_ms = milliseconds_until(escape_at + std::chrono::milliseconds(sequence_gap_ms));
        } else if (timeout_ms >= 0) {
            wait_ms = milliseconds_until(deadline);
            if (wait_ms == 0) return key_none;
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
            const ssize_t count = read(terminal.fd, pending, sizeof pending);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {  // the terminal went away: only the signals are left
                terminal.watching = false;
                state = Input::plain;
                continue;
            }
            pending_at = 0;
            pending_count = count;
        }
    }
    return key_stop;
}

bool key_wait_for(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
        }
        const int key = key_wait_key(wait_ms);
        if (key == key_stop) return true;
        if (key == key_none) return false;
    }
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
