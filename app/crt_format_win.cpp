// dravo.exe formats its text through the system's msvcrt.dll, not through the C++ runtime's own
// printf family, which brings 16 KB of floating-point formatting the program never uses: its
// messages hold strings and integers alone (%llu for the wide ones, which msvcrt.dll reads since
// Windows Vista; %zu, which it does not, is kept out of the code the program links). The two
// entry points the C++ headers route the printf family through are defined here, so the linker
// takes these in place of the runtime's.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {

int __mingw_vsnprintf(char* text, size_t size, const char* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    const int length = _vscprintf(format, measure);
    va_end(measure);
    // msvcrt leaves a text that fills the buffer unterminated: cut it as C's vsnprintf does
    _vsnprintf(text, size, format, arguments);
    if (size != 0) text[length >= 0 && static_cast<size_t>(length) < size ? length : size - 1] = '\0';
    return length;
}

int __mingw_vfprintf(FILE* stream, const char* format, va_list arguments) {
    char line[1024];
    va_list again;
    va_copy(again, arguments);
    const int length = __mingw_vsnprintf(line, sizeof line, format, arguments);
    int written = length;
    if (length >= 0 && static_cast<size_t>(length) < sizeof line) {
        if (std::fwrite(line, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length)) written = -1;
    } else if (length >= 0) {
        // longer than a line (the help): formatted again, whole
        auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (text == nullptr) {
            written = -1;
        } else {
            __mingw_vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
            if (std::fwrite(text, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length))
                written = -1;
            std::free(text);
        }
    }
    va_end(again);
    return written;
}
}
