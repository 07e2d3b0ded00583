// The property-tree read context. The whole input is parsed first; then the tree is walked
// with three stacks that move together, one entry per entered node: the node, the iterator to
// its next unread child, its end. A value read takes the next unread child whatever its key.
// The buffer keeps one flag per entered object node: whether the reader is inside its "ext".
//
// Read rules (state 2 on breaking any of them):
//   - every root child is a "msg" node whose data is a registered type name;
//   - its first child is the reference id (an int other than 0 and -1), the next a "sub";
//   - an object node left with unread children must have an "ext" next (skipped unread);
//   - an extension left must have been read completely.
//
// Input is untrusted (the service reads documents that other processes send):
//   - a line whose first non-blank character is "#" is refused before parsing: the INFO reader
//     would follow "#include" to any file (a FIFO would hang the reader); our writers never
//     write such a line, and the reader is also called with its include depth exhausted;
//   - nesting deeper than kMaxDocumentDepth is refused, and refused trees are taken apart
//     without recursion;
//   - log lines name the rule broken and the line, never the document's content.
#include "qvIOPropertyTreeContext.h"

#include "qvCORLog.h"
#include "qvIOMessage.h"
#include "qvIOMessageIOBuffer.h"
#include "qvIOMessageRegistry.h"
#include "qvIONodeKeys.h"

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/info_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <iterator>
#include <limits>
#include <type_traits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qvIO {
namespace {

using Tree = boost::property_tree::ptree;
// The INFO reader refuses any include once its depth passes 100.
constexpr int kIncludesExhausted = 101;

// Frees a tree of any depth without recursion: children are moved out of their parent
// before the parent goes, so no destructor has anything below it.
void dismantle(Tree& tree) {
    std::vector<std::unique_ptr<Tree>> pending;
    pending.push_back(std::make_unique<Tree>());
    pending.back()->swap(tree);
    while (!pending.empty()) {
        std::unique_ptr<Tree> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : *node) {
            pending.push_back(std::make_unique<Tree>());
            pending.back()->swap(child.second);
        }
    }
}

bool deeperThan(const Tree& tree, std::size_t limit) {
    std::vector<std::pair<const Tree*, std::size_t>> pending{{&tree, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        for (const auto& child : *node) pending.emplace_back(&child.second, depth + 1);
    }
    return false;
}

// The line (1-based) of the first line whose first non-blank character is "#", or 0.
std::size_t directiveLine(const std::string& text) {
    std::size_t line = 1;
    bool atLineStart = true;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            atLineStart = true;
        } else if (atLineStart) {
            if (c == '#') return line;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') atLineStart = false;
        }
    }
    return 0;
}

// Integers as boost lexical_cast spells them: an optional sign and decimal digits, nothing else;
// for an unsigned type a "-" negates modulo its range, as lexical_cast does. Written out because
// lexical_cast's own short-integer arithmetic overflows int on long inputs (undefined behaviour
// that a peer's document could reach).
template <class T>
bool parseInteger(const std::string& text, T& value) {
    using Unsigned = typename std::make_unsigned<T>::type;
    std::size_t digits = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        digits = 1;
    }
    if (digits == text.size() || text[digits] < '0' || text[digits] > '9') return false;
    Unsigned magnitude = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + digits, end, magnitude);
    if (result.ec != std::errc() || result.ptr != end) return false;
    if constexpr (std::is_signed<T>::value) {
        const Unsigned limit = static_cast<Unsigned>(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
        if (magnitude > limit) return false;
    }
    value = static_cast<T>(negative ? static_cast<Unsigned>(Unsigned(0) - magnitude) : magnitude);
    return true;
}

// A bool as lexical_cast reads it: an integer spelling of 0 or 1 ("-0" and "+1" included).
bool parseBool(const std::string& text, bool& value) {
    unsigned int number = 0;
    if (!parseInteger(text, number) || number > 1) return false;
    if (number == 1 && text[0] == '-') return false;
    value = number == 1;
    return true;
}

template <class T>
bool parseNumber(const std::string& text, T& value) {
    if constexpr (std::is_same<T, bool>::value) {
        return parseBool(text, value);
    } else if constexpr (std::is_integral<T>::value) {
        return parseInteger(text, value);
    } else {
        try {
            value = boost::lexical_cast<T>(text);
            return true;
        } catch (const boost::bad_lexical_cast&) {
            return false;
        }
    }
}

template <class T>
const char* typeLabel() {
    if constexpr (std::is_same<T, bool>::value) return "bool";
    else if constexpr (std::is_same<T, short>::value) return "short";
    else if constexpr (std::is_same<T, unsigned short>::value) return "unsigned short";
    else if constexpr (std::is_same<T, int>::value) return "int";
    else if constexpr (std::is_same<T, unsigned int>::value) return "unsigned int";
    else if constexpr (std::is_same<T, std::int64_t>::value) return "64-bit int";
    else if constexpr (std::is_same<T, std::uint64_t>::value) return "64-bit unsigned int";
    else if constexpr (std::is_same<T, float>::value) return "float";
    else return "double";
}

class PropertyTreeReadContext : public ReadContext {
public:
    using ReadContext::ReadContext;
    ~PropertyTreeReadContext() override { dismantle(root_); }

    std::shared_ptr<MessageIOBuffer> createBuffer() override;

    bool readBool() override { return convert<bool>(); }
    char readChar() override { return readCharacter(); }
    unsigned char readUChar() override { return static_cast<unsigned char>(readCharacter()); }
    short readShort() override { return convert<short>(); }
    unsigned short readUShort() override { return convert<unsigned short>(); }
    int readInt() override { return convert<int>(); }
    unsigned int readUInt() override { return convert<unsigned int>(); }
    std::int64_t readInt64() override { return convert<std::int64_t>(); }
    std::uint64_t readUInt64() override { return convert<std::uint64_t>(); }
    float readFloat() override { return convert<float>(); }
    double readDouble() override { return convert<double>(); }
    std::string readStdString() override {
        const std::string* text = takeValue();
        return text ? *text : std::string();
    }
    std::unique_ptr<char[]> readCString() override {
        const std::string text = readStdString();
        auto copy = std::make_unique<char[]>(text.size() + 1);
        text.copy(copy.get(), text.size());
        copy[text.size()] = '\0';
        return copy;
    }
    void readBoolArray(bool* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readBool); }
    void readCharArray(char* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readChar); }
    void readUCharArray(unsigned char* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readUChar); }
    void readShortArray(short* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readShort); }
    void readUShortArray(unsigned short* v, unsigned n) override {
        each(v, n, &PropertyTreeReadContext::readUShort);
    }
    void readIntArray(int* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readInt); }
    void readUIntArray(unsigned int* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readUInt); }
    void readInt64Array(std::int64_t* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readInt64); }
    void readUInt64Array(std::uint64_t* v, unsigned n) override {
        each(v, n, &PropertyTreeReadContext::readUInt64);
    }
    void readFloatArray(float* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readFloat); }
    void readDoubleArray(double* v, unsigned n) override { each(v, n, &PropertyTreeReadContext::readDouble); }

    bool inExtension() const override { return !flags_.empty() && flags_.back(); }
    std::size_t remainingChildren() const override {
        return nodes_.empty() ? 0 : static_cast<std::size_t>(std::distance(next_.back(), ends_.back()));
    }

    void parse() override;
    void endDocument() override {}

private:
    friend class PropertyTreeReadBuffer;

    // The data of the next unread child, which is then passed; null (state 2) when the pass
    // has failed already or no child is left.
    const std::string* takeValue() {
        if (!good()) return nullptr;
        if (nodes_.empty() || next_.back() == ends_.back()) {
            QV_LOG_WARN(kLog, "Document refused: a value is missing");
            setState(kBad);
            return nullptr;
        }
        const std::string* text = &next_.back()->second.data();
        ++next_.back();
        return text;
    }

    template <class T>
    T convert() {
        const std::string* text = takeValue();
        T value{};
        if (text && !parseNumber(*text, value)) {
            QV_LOG_WARN(kLog, "Document refused: a value is not a valid " << typeLabel<T>());
            setState(kBad);
            return T();
        }
        return value;
    }

    char readCharacter() {
        const std::string* text = takeValue();
        if (!text) return '\0';
        if (text->size() != 1) {
            QV_LOG_WARN(kLog, "Document refused: a character value has " << text->size() << " characters");
            setState(kBad);
            return '\0';
        }
        return (*text)[0];
    }

    template <class T>
    void each(T* values, unsigned count, T (PropertyTreeReadContext::*read)()) {
        for (unsigned i = 0; values && i < count && good(); ++i) {
            const T value = (this->*read)();
            if (!good()) break;
            values[i] = value;
        }
    }

    bool nextChildIs(const char* key) const {
        return !nodes_.empty() && next_.back() != ends_.back() && next_.back()->first == key;
    }
    void enterNext() {
        const Tree& child = next_.back()->second;
        nodes_.push_back(&child);
        next_.push_back(child.begin());
        ends_.push_back(child.end());
    }
    // Leaves the current node and passes it in its parent.
    void leave() {
        nodes_.pop_back();
        next_.pop_back();
        ends_.pop_back();
        if (!nodes_.empty()) ++next_.back();
    }
    void refuse(const char* rule) {
        QV_LOG_WARN(kLog, "Document refused: " << rule);
        setState(kBad);
    }

    Tree root_;
    std::vector<const Tree*> nodes_;
    std::vector<Tree::const_iterator> next_;
    std::vector<Tree::const_iterator> ends_;
    std::vector<bool> flags_;  // per entered object node: inside its extension
};

void PropertyTreeReadContext::parse() {
    std::string text{std::istreambuf_iterator<char>(input()), std::istreambuf_iterator<char>()};
    if (const std::size_t line = directiveLine(text)) {
        QV_LOG_WARN(kLog, "Document refused: line " << line << " holds a directive");
        setState(kBad);
        return;
    }
    std::istringstream stream(text);
    try {
        boost::property_tree::info_parser::read_info_internal(stream, root_, std::string(), kIncludesExhausted);
    } catch (const boost::property_tree::info_parser_error& error) {
        QV_LOG_WARN(kLog, "Document refused: " << error.message() << " (line " << error.line() << ")");
        dismantle(root_);
        setState(kBad);
        return;
    }
    if (deeperThan(root_, kMaxDocumentDepth)) {
        QV_LOG_WARN(kLog, "Document refused: nested deeper than " << kMaxDocumentDepth << " levels");
        dismantle(root_);
        setState(kBad);
        return;
    }
    if (root_.empty()) {
        setState(kEndOfData);
        return;
    }
    nodes_.push_back(&root_);
    next_.push_back(root_.begin());
    ends_.push_back(root_.end());
}

// ---------------------------------------------------------------------------------------
class PropertyTreeReadBuffer : public MessageIOBuffer {
public:
    explicit PropertyTreeReadBuffer(PropertyTreeReadContext& context) : c_(context) {}

    void writeBeginMessage(const std::shared_ptr<Message>&) override { c_.setState(Context::kBad); }
    void writeEndMessage() override {}
    void writeBeginSubObject() override {}
    void writeEndSubObject() override {}
    void writeBeginExtension() override {}
    void writeEndExtension() override {}

    bool readBeginMessage() override {
        if (!c_.good() || c_.nodes_.size() != 1) return false;
        if (c_.next_.back() == c_.ends_.back()) {
            c_.setState(Context::kEndOfData);
            return false;
        }
        if (!c_.nextChildIs(kMessageKey)) {
            c_.refuse("a top-level node is not a message");
            return false;
        }
        message = c_.registry() ? c_.registry()->messageFor(c_.next_.back()->second.data()) : nullptr;
        if (!message) {
            c_.refuse("a message names a type that is not accepted here");
            return false;
        }
        c_.enterNext();
        return true;
    }

    bool readEndMessage() override {
        if (c_.nodes_.size() != 2) return false;
        c_.leave();
        if (c_.next_.back() == c_.ends_.back()) c_.setState(Context::kEndOfData);
        return true;
    }

    bool readBeginSubObject() override {
        if (!c_.good()) return false;
        if (!c_.nextChildIs(kObjectKey)) {
            c_.refuse("an object node is missing");
            return false;
        }
        c_.enterNext();
        c_.flags_.push_back(false);
        return true;
    }

    bool readEndSubObject() override {
        if (!c_.good() || c_.flags_.empty()) return false;
        if (c_.flags_.back() && !readEndExtension()) return false;
        if (c_.next_.back() != c_.ends_.back() && !c_.nextChildIs(kExtensionKey)) {
            c_.refuse("an object node holds more than its type reads");
            return false;
        }
        c_.flags_.pop_back();
        c_.leave();
        return true;
    }

    bool readBeginExtension() override {
        if (!c_.good() || c_.flags_.empty()) return false;
        c_.flags_.back() = false;
        if (c_.next_.back() == c_.ends_.back()) return true;  // none: the reader takes defaults
        if (!c_.nextChildIs(kExtensionKey)) {
            c_.refuse("an extension was expected");
            return false;
        }
        c_.flags_.back() = true;
        c_.enterNext();
        return true;
    }

    bool inExtension() const override { return c_.inExtension(); }

    bool readEndExtension() override {
        if (!c_.good() || c_.flags_.empty()) return false;
        if (!c_.flags_.back()) return true;
        c_.flags_.back() = false;
        if (c_.next_.back() != c_.ends_.back()) {
            c_.refuse("an extension holds more than its type reads");
            return false;
        }
        c_.leave();
        return true;
    }

private:
    PropertyTreeReadContext& c_;
};

std::shared_ptr<MessageIOBuffer> PropertyTreeReadContext::createBuffer() {
    return std::make_shared<PropertyTreeReadBuffer>(*this);
}

}  // namespace

std::unique_ptr<ReadContext> makePropertyTreeReadContext(std::istream& input) {
    return std::make_unique<PropertyTreeReadContext>(input);
}

}  // namespace qvIO
