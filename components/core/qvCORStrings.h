#pragma once
// Small text helpers shared by several components.
#include <cstddef>
#include <string>

namespace qvCOR {

// The program's shared empty text.
extern const std::string kEmptyString;

// Case-insensitive equality in the "C" locale (only a-z and A-Z fold); texts of different
// lengths are never equal.
bool iequals(const std::string& a, const std::string& b);

// True exactly when the text is empty.
bool iequalsEmpty(const std::string& text);

// The first place within the first n bytes of the buffer where the NUL-terminated pattern
// occurs (compared like strncmp, so a NUL in the buffer ends a match), or null. An empty
// pattern matches at the start; n smaller than the pattern never matches.
const char* findSubstring(const char* buffer, const char* pattern, size_t n);

}  // namespace qvCOR
