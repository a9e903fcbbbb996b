#include "base/bytes.h"

#include <cstdio>

namespace dravo {

std::string format_message(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = format_message_list(pattern, args);
    va_end(args);
    return text;
}

std::string format_message_list(const char* pattern, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, pattern, args);
    return text;
}

}  // namespace dravo
