#pragma once
// One line of OpenVPN's own log, as its management interface sends it in a real-time LOG
// message once "log on" was given:
//
//     >LOG:<time>,<flags>,<message>
//          1700000000,I,Initialization Sequence Completed
//
// time     Unix seconds, an optional sign and decimal digits, within 64 bits
// flags    zero or more letters: F fatal, N non-fatal error, I information, W warning,
//          D debug; other characters carry no flag
// message  the rest of the text, commas and a trailing empty field included, byte for byte
#include <cstdint>
#include <string>

namespace qvOVPN {
namespace Model {
namespace Log {

enum Flag : uint32_t {
    Fatal = 1,     // "F"
    NonFatal = 2,  // "N"
    Info = 4,      // "I"
    Warning = 8,   // "W"
    Debug = 16,    // "D"
};

struct Line {
    Line() = default;
    // Parses the text after ">LOG:"; ok tells whether it parsed (use the record only then).
    Line(const std::string& text, bool& ok);

    bool hasFlag(uint32_t flag) const { return (flags & flag) != 0; }

    int64_t time = 0;
    uint32_t flags = 0;
    std::string message;
};

// The flag bit of one letter of the flags field; 0 for any other character.
uint32_t flagForLetter(char letter);

// Fills line from the text after ">LOG:". False (line untouched) for fewer than three fields
// or a time that is not a 64-bit decimal integer.
bool parse(const std::string& text, Line& line);

// A line of OpenVPN's (a management line, a LOG message, a line of its own output) without
// the credential it quotes back, so no credential reaches a log of ours:
//   - OpenVPN echoes every management command it receives into its log, the user name
//     included ("MANAGEMENT: CMD 'username "Auth" name'"; it masks the password itself):
//     everything after the command word is replaced ("MANAGEMENT: CMD 'username [...]'");
//   - it answers a word too long for its parser with the word's first 255 bytes ("ERROR:
//     Options error: Parameter at TCP:0 is too long (256 chars max): <the word>"): everything
//     after "chars max): " is replaced ("... (256 chars max): [...]").
// Any other line comes back unchanged; a masked line stays masked (the function is idempotent).
std::string maskCredentialEcho(const std::string& message);

}  // namespace Log
}  // namespace Model
}  // namespace qvOVPN
