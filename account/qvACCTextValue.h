#pragma once
// The behaviour shared by the account model's single-text types (APIToken, SubscriberID,
// RegionCountryCode, DeviceID, Password): one byte string, copied by value, compared byte for
// byte, "set" when not empty.
//
// Serialized body (the content of the object node it is given):
//     sub
//     {
//     "" <text>            up to its first NUL byte
//     }
// Plain values: no locks, no signals; use from one thread at a time.
#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"

#include <string>
#include <utility>

namespace qvIO {
class ReadInterface;
}

namespace qvACC {

template <class Derived>
class TextValue {
public:
    TextValue() = default;
    explicit TextValue(qvIO::ReadInterface&) {}  // the factory of a read: an empty text
    explicit TextValue(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }

    void swap(Derived& other) { text_.swap(other.text_); }
    friend bool operator==(const Derived& a, const Derived& b) { return a.text_ == b.text_; }
    friend bool operator!=(const Derived& a, const Derived& b) { return !(a == b); }

    void write(qvIO::WriteContext& out) const {
        out.beginSubObject();
        out.writeString(text_);
        out.endSubObject();
    }
    void read(qvIO::ReadContext& in) {
        in.beginSubObject();
        text_ = in.readString();
        in.endSubObject();
    }

private:
    std::string text_;
};

template <class Derived>
bool valueIsSet(const TextValue<Derived>& value) {
    return !value.text().empty();
}

}  // namespace qvACC
