// The wait for keys, which the system's requests to stop end as well: SIGINT and SIGTERM on Linux
// (key_wait_posix.cpp); Ctrl+C, Ctrl+Break and closing the console on Windows (key_wait_win.cpp).
#pragma once

// Catches the stop requests from now on, so that any of them ends key_wait_escape, at once when
// it came earlier.
void key_wait_setup();
// Blocks, without keeping the processor busy, until Escape is pressed or a stop request arrives.
// Linux: a lone Escape read from the controlling terminal (/dev/tty, never standard input);
// escape sequences, which also begin with the Escape byte (arrow and function keys, Alt with a
// key), and every other key are read and ignored; nothing is echoed. Without a terminal, or
// while the program runs in the background, only the signals end the wait. The terminal's
// settings are restored before it returns.
// Windows: the keyboard's state of Escape, looked at every few milliseconds, down now or
// pressed since the previous look; standard input is not read.
void key_wait_escape();

// The same wait in steps, for a caller with something to do between them: key_wait_open takes the
// terminal, key_wait_for waits at most timeout_ms (without end when negative) and tells whether
// the wait has ended (other keys are dropped), key_wait_close restores the terminal's settings.
void key_wait_open();
bool key_wait_for(int timeout_ms);
void key_wait_close();

// What key_wait_key tells, besides a printable key (' ' to '~'), which it gives as its character.
constexpr int key_none = 0;   // the time ran out
constexpr int key_stop = -1;  // Escape, or a stop request: the wait has ended, and every later call says so
constexpr int key_up = -2;
constexpr int key_down = -3;
constexpr int key_right = -4;
constexpr int key_left = -5;
// Between key_wait_open and key_wait_close: waits at most timeout_ms (without end when negative)
// for the next key, one at a time, in the order they were typed. Linux: the arrow keys as the
// terminal sends them (ESC [ A to D, with or without modifiers, or ESC O A to D); other sequences,
// Alt with a key and control keys are dropped. Windows: the console's key presses, repeats
// included, where the program has a console (Escape also as key_wait_escape sees it).
int key_wait_key(int timeout_ms);
