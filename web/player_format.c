/* The player module's vsnprintf, in place of the C library's, whose floating-point conversions
   (which nothing on the player's path uses) are a sixth of the module. It formats what the
   library's messages use: %d %i %u %x %c %s %%, the lengths l, ll, z, a width, the '-' and '0'
   flags and a precision; any other conversion is copied as it stands. snprintf, which the library
   also calls, comes to this one. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

typedef struct {
    char* out;
    size_t size;
    size_t length;
} Text;

static void put(Text* text, char c) {
    if (text->length + 1 < text->size) text->out[text->length] = c;
    ++text->length;
}

static void put_padded(Text* text, const char* s, size_t count, int width, int left, char pad) {
    size_t k;
    int fill = width > (int)count ? width - (int)count : 0;
    if (!left)
        while (fill-- > 0) put(text, pad);
    for (k = 0; k < count; ++k) put(text, s[k]);
    if (left)
        while (fill-- > 0) put(text, ' ');
}

int vsnprintf(char* restrict out, size_t size, const char* restrict format, va_list arguments) {
    Text text = {out, size, 0};
    const char* p;
    for (p = format; *p != '\0'; ++p) {
        const char* start = p;
        int left = 0, zero = 0, width = 0, precision = -1, length = 0;
        char digits[24];
        size_t count = 0;
        if (*p != '%') {
            put(&text, *p);
            continue;
        }
        ++p;
        for (; *p == '-' || *p == '0'; ++p) {
            if (*p == '-') left = 1;
            else zero = 1;
        }
        for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
        if (*p == '.')
            for (precision = 0, ++p; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
        for (; *p == 'l' || *p == 'z'; ++p) length += *p == 'z' ? (sizeof(size_t) > sizeof(int)) : 1;
        switch (*p) {
        case '%':
            put(&text, '%');
            break;
        case 'c':
            digits[0] = (char)va_arg(arguments, int);
            put_padded(&text, digits, 1, width, left, ' ');
            break;
        case 's': {
            const char* s = va_arg(arguments, const char*);
            if (s == NULL) s = "(null)";
            while (s[count] != '\0' && (precision < 0 || count < (size_t)precision)) ++count;
            put_padded(&text, s, count, width, left, ' ');
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x': {
            const unsigned base = *p == 'x' ? 16 : 10;
            unsigned long long value;
            int negative = 0;
            if (*p == 'd' || *p == 'i') {
                long long v = length >= 2 ? va_arg(arguments, long long)
                              : length == 1 ? va_arg(arguments, long) : va_arg(arguments, int);
                negative = v < 0;
                value = negative ? 0ull - (unsigned long long)v : (unsigned long long)v;
            } else {
                value = length >= 2 ? va_arg(arguments, unsigned long long)
                        : length == 1 ? va_arg(arguments, unsigned long) : va_arg(arguments, unsigned);
            }
            do {
                digits[sizeof digits - 1 - count++] = "0123456789abcdef"[value % base];
                value /= base;
            } while (value != 0);
            if (negative) {
                if (zero && !left) {
                    put(&text, '-');
                    --width;
                } else {
                    digits[sizeof digits - 1 - count++] = '-';
                }
            }
            put_padded(&text, digits + sizeof digits - count, count, width, left, zero && !left ? '0' : ' ');
            break;
        }
        default:  /* not used by the library: kept as written */
            while (start <= p && *start != '\0') put(&text, *start++);
            if (*p == '\0') --p;
            break;
        }
    }
    if (size != 0) out[text.length < size ? text.length : size - 1] = '\0';
    return (int)text.length;
}

/* What the module would otherwise import from its host, so that it imports nothing (dravo.js and
   the worklet instantiate it bare). The clock and the sleeps are for the engine's own device and
   render thread, which the browser build has none of: in one thread nothing waits for another,
   and nothing reads the time. Memory growth is seen by dravo.js through memory.buffer, fresh at
   every read. */
#include <time.h>

int clock_gettime(clockid_t clock, struct timespec* now) {
    (void)clock;
    now->tv_sec = 0;
    now->tv_nsec = 0;
    return 0;
}

int nanosleep(const struct timespec* duration, struct timespec* left) {
    (void)duration;
    (void)left;
    return 0;
}

void emscripten_notify_memory_growth(size_t index) { (void)index; }
