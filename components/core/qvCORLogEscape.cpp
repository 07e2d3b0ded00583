#include "qvCORLogEscape.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qvCOR {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Printable ASCII and tab: what almost every message is made of, passed as it is.
bool plain(unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; }

// Code points above ASCII that must not reach a log as themselves (see the header).
bool escapedCodePoint(uint32_t code) {
    return code <= 0x9f || code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x2028 && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at text[at] (a byte of 0x80 or above), its code
// point in *code; 0 when the bytes there are not one (Unicode's table of well-formed sequences:
// no overlong form, no surrogate, nothing above U+10FFFF, no truncated sequence).
std::size_t utf8Sequence(const std::string& text, std::size_t at, uint32_t* code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    uint32_t value = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i > 1 && (byte(i) & 0xc0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3f);
    }
    *code = value;
    return length;
}

void appendByte(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
}

void appendCodePoint(std::string& out, uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
}

// Appends the escaped form of the character at text[at] (one byte, or one UTF-8 sequence) to
// out; the position after it.
std::size_t escapeOne(const std::string& text, std::size_t at, std::string& out) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (plain(c)) {
        out += static_cast<char>(c);
        return at + 1;
    }
    if (c == '\n') {
        out += "\\n";
        return at + 1;
    }
    if (c == '\r') {
        out += "\\r";
        return at + 1;
    }
    if (c < 0x80) {
        appendByte(out, c);  // another C0 control, or DEL
        return at + 1;
    }
    uint32_t code = 0;
    const std::size_t length = utf8Sequence(text, at, &code);
    if (length == 0) {
        appendByte(out, c);  // not UTF-8: this byte alone, then on from the next
        return at + 1;
    }
    if (escapedCodePoint(code)) {
        appendCodePoint(out, code);
    } else {
        out.append(text, at, length);
    }
    return at + length;
}

void escapeInto(const std::string& text, std::size_t from, std::string& out) {
    out.assign(text, 0, from);
    for (std::size_t at = from; at < text.size();) at = escapeOne(text, at, out);
}

// The first position from which the text needs the slow path, or npos.
std::size_t firstUnplain(const std::string& text) {
    const std::size_t size = text.size();
    const char* data = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        if (!plain(static_cast<unsigned char>(data[i]))) return i;
    }
    return std::string::npos;
}

}  // namespace

std::string escapedLogText(const std::string& text) {
    std::string scratch;
    return escapeLogText(text, scratch);
}

std::size_t appendEscapedCharacter(const std::string& text, std::size_t at, std::string& out) {
    return escapeOne(text, at, out);
}

std::size_t escapedLogSize(const std::string& text) {
    const std::size_t first = firstUnplain(text);
    if (first == std::string::npos) return text.size();
    std::size_t size = first;
    std::string one;
    for (std::size_t at = first; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (plain(c)) {
            ++size;
            ++at;
            continue;
        }
        one.clear();  // keeps its capacity: no allocation after the first
        at = escapeOne(text, at, one);
        size += one.size();
    }
    return size;
}

std::string escapedLogHead(const std::string& text, std::size_t most) {
    std::string head;
    head.reserve(std::min(most, text.size()) + 3);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t before = head.size();
        at = escapeOne(text, at, head);
        if (head.size() > most) {
            head.resize(before);
            return head + "...";
        }
    }
    return head;
}

const std::string& escapeLogText(const std::string& text, std::string& scratch) {
    const std::size_t first = firstUnplain(text);
    if (first == std::string::npos) return text;
    scratch.reserve(text.size() + 16);
    escapeInto(text, first, scratch);
    return scratch;
}

}  // namespace qvCOR
