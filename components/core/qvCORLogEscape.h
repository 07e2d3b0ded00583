#pragma once
// The escape every message of ours passes on its way into a log (the QV_LOG_* macros of
// qvCORLog.h apply it), so that no text, wherever it comes from (a client's path or account
// field, a server's reply, a line OpenVPN echoes), can start a line of its own in a log or
// change how the line it sits in reads:
//
//     LF, CR                          \n  \r
//     other C0 controls, DEL          \xNN        (two lower-case hex digits: \x1b, \x00)
//     C1 controls U+0080..U+009F      \uNNNN      (U+0085 NEL is a line break to some readers)
//     U+2028, U+2029                  \u2028 \u2029 (Unicode's line and paragraph separators)
//     bidirectional marks and         \uNNNN      (U+061C, U+200E, U+200F, U+202A..U+202E,
//     overrides                                    U+2066..U+2069: they reorder what follows)
//     a byte of invalid UTF-8         \xNN        (so every log is valid UTF-8, and a stray
//                                                  0x85 never becomes NEL in a Latin-1 reader)
//     tab                             kept        (it breaks no line; our own block messages
//                                                  indent with it)
//     everything else, "\" too        kept
//
// The backslash is kept on purpose: the escape is idempotent (an escaped text passes through
// unchanged), so a text escaped for a quoted path (qvIPC::quotedPath) and then again by the
// macro reads the same, and Windows-style names from update manifests stay readable. The price
// is that a literal "\n" typed by a client looks like an escaped line end; it still cannot
// begin a line.
//
// Pure functions, any thread.
#include <cstddef>
#include <string>

namespace qvCOR {

// The text with every character above escaped.
std::string escapedLogText(const std::string& text);

// Appends the escaped form of the character at text[at] (one byte, or one UTF-8 sequence, as the
// escape reads them) to `out`; the position after that character. For building an escaped text
// piece by piece (a quoted path cut to a length, never within an escape or a character) without
// a string for each character.
std::size_t appendEscapedCharacter(const std::string& text, std::size_t at, std::string& out);

// The length of escapedLogText(text), counted without building it.
std::size_t escapedLogSize(const std::string& text);

// The escaped text's first characters that fit `most` bytes, followed by "..." when some were
// left out; escapes no more of the text than that.
std::string escapedLogHead(const std::string& text, std::size_t most);

// The macros' form: `text` itself when nothing in it needs escaping (the usual case, no copy),
// otherwise the escaped text, built in `scratch`.
const std::string& escapeLogText(const std::string& text, std::string& scratch);

}  // namespace qvCOR
