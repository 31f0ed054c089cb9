#include "app/terminal_text.h"

#include <algorithm>
#include <cstddef>

namespace velmoria {

namespace {

// The length of the well-formed, printable UTF-8 sequence at text[at], or 0.
std::size_t printableLength(const std::string& text, std::size_t at) {
    const auto byte = [&text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    // The second byte's range, which rules out overlong forms, surrogates and code points past
    // U+10FFFF (Unicode's table of well-formed sequences).
    unsigned low = 0x80;
    unsigned high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

const std::string& shownOnTerminal(const std::string& text, std::string& shown) {
    // Most names are plain ASCII: nothing is copied for them.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return text;
    }
    shown.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = printableLength(text, at);
        if (length == 0) {
            // A C1 control is one character, and one "?".
            const bool c1 = static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
                            static_cast<unsigned char>(text[at + 1]) <= 0x9F &&
                            static_cast<unsigned char>(text[at + 1]) >= 0x80;
            shown.push_back('?');
            at += c1 ? 2 : 1;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

}  // namespace velmoria
