#include "app/key_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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
    case Input::ss3:
        *state = Input::plain;
        return false;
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

void key_wait_escape() {
    Terminal terminal;
    terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.fd >= 0 && tcgetattr(terminal.fd, &terminal.saved) != 0) {
        close(terminal.fd);
        terminal.fd = -1;
    }
    terminal.take();

    Input state = Input::plain;
    bool done = false;
    while (!done) {
        pollfd watched[2] = {{signal_pipe[0], POLLIN, 0}, {terminal.watching ? terminal.fd : -1, POLLIN, 0}};
        const int ready = poll(watched, 2, state == Input::escape ? sequence_gap_ms : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            done = state == Input::escape;  // nothing followed the Escape
            continue;
        }
        if (watched[0].revents & POLLIN) {
            char signals[64];
            const ssize_t count = read(signal_pipe[0], signals, sizeof signals);
            for (ssize_t k = 0; k < count; ++k) {
                if (signals[k] == 'q') done = true;
                if (signals[k] == 'c') terminal.take();  // back from a stop, maybe in the foreground
            }
        }
        if (!done && terminal.watching && watched[1].revents != 0) {
            unsigned char bytes[64];
            const ssize_t count = read(terminal.fd, bytes, sizeof bytes);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {  // the terminal went away: only the signals are left
                terminal.watching = false;
                state = Input::plain;
                continue;
            }
            for (ssize_t k = 0; k < count && !done; ++k) done = read_byte(&state, bytes[k]);
        }
    }

    terminal.restore();
    if (terminal.fd >= 0) close(terminal.fd);
}
