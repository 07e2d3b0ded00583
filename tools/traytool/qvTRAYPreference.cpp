#include "qvTRAYPreference.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <string>

namespace qvTRAY {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest decimal number at the start of text after white space; empty when none.
std::string decimalPrefix(const char* text) {
    while (isSpace(*text)) ++text;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (isDigit(*p)) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) ++p, digits = true;
    }
    if (!digits) return std::string();
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            while (isDigit(*q)) ++q;
            p = q;
        }
    }
    return std::string(text, p);
}

// The decimal point is '.' whatever locale the process has chosen.
double parseDecimal(const std::string& number) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) return strtod(number.c_str(), nullptr);
    return strtod_l(number.c_str(), nullptr, cLocale);
}

}  // namespace

uint32_t preferenceFromText(const char* text) {
    if (text == nullptr) return 0;
    const std::string number = decimalPrefix(text);
    if (number.empty()) return 0;
    const double value = parseDecimal(number);
    if (!(value > 0)) return 0;  // negative, zero (and NaN, which the prefix cannot give)
    const float narrowed = value >= static_cast<double>(FLT_MAX) ? FLT_MAX : static_cast<float>(value);
    if (narrowed >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(narrowed);
}

}  // namespace qvTRAY
