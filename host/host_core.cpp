/*
 * Pure rules for the program's start, free of system calls: text conversion and checking, the
 * hidden argument, DPI scaling and the frame colour. The two text functions reject the whole text
 * at the first bad unit instead of repairing it, so a caller gets either exact text or an empty
 * string.
 */
#include "host_core.h"

namespace host {

namespace {

// Expects a valid code point and checks nothing itself; utf8FromUtf16 has already ruled out lone
// surrogates.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte takes the top bits and each following byte six more: U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) return {};
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (isLowSurrogate(c)) {
            return {};
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string validUtf8OrEmpty(std::string_view text) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char b = byte(i);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            // min is the smallest code point that needs this length. C0 80 decodes to 0, below
            // 0x80, and is refused as overlong.
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return {};
        }
        // Checked before the following bytes are read, so a sequence cut off at the end never
        // reads past the text.
        if (i + len > text.size()) return {};
        for (std::size_t k = 1; k < len; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return {};
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
        i += len;
    }
    return std::string(text);
}

bool startedHidden(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--hidden") return true;
    return false;
}

Placement scaleToDpi(Placement logical, unsigned dpi) {
    const double scale = (dpi == 0 ? kBaseDpi : dpi) / static_cast<double>(kBaseDpi);
    // The cast drops the fraction: at 120 DPI the scale is 1.25, so 30 becomes 37 and 1180 becomes
    // 1475.
    const auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

std::optional<bool> darkFrameFor(std::optional<std::uint32_t> appsUseLightTheme) {
    // An unreadable setting stays distinct from "light", so the caller can leave the frame alone.
    if (!appsUseLightTheme) return std::nullopt;
    return *appsUseLightTheme == 0;
}

}  // namespace host
