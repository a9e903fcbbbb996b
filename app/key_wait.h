// The wait for Escape on the controlling terminal, which SIGINT and SIGTERM end as well.
#pragma once

// Catches SIGINT and SIGTERM from now on, so that either ends key_wait_escape, at once when it
// came earlier.
void key_wait_setup();
// Blocks, without using the processor, until a lone Escape is read from the controlling
// terminal (/dev/tty, never standard input) or SIGINT or SIGTERM arrives. Escape sequences,
// which also begin with the Escape byte (arrow and function keys, Alt with a key), and every
// other key are read and ignored; nothing is echoed. Without a terminal, or while the program
// runs in the background, only the signals end the wait. The terminal's settings are restored
// before it returns.
void key_wait_escape();

// The same wait in steps, for a caller with something to do between them: key_wait_open takes the
// terminal, key_wait_for waits at most timeout_ms (without end when negative) and tells whether
// the wait has ended, key_wait_close restores the terminal's settings.
void key_wait_open();
bool key_wait_for(int timeout_ms);
void key_wait_close();
