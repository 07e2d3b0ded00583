// The property-tree write context. A document is built as a boost ptree and written out whole
// by endDocument with the INFO writer, indent blank, count 0 (no line is indented):
//
//     msg <type name>          root child per top-level object, in the order written
//     {
//     "" <reference id>
//     sub
//     {
//     ...                      values (key ""), sub (members), ext (later fields)
//     }
//     }
//
// The text is what boost's INFO writer produces with those settings, with one mend: a data text
// whose escaped form begins with a backslash (a text starting with "\", NUL, or one of the
// control characters \a \b \f \n \r \v) is quoted. Unquoted after the empty key, the INFO
// reader refuses such a line ("unexpected \"), so the document could never be read back.
//
// A node is attached to its parent when it is closed (moved, not copied); since nothing else
// is written into the parent while a child is open, children stand in the order opened.
#include "qvIOPropertyTreeContext.h"

#include "qvCORLog.h"
#include "qvIOMessage.h"
#include "qvIOMessageIOBuffer.h"
#include "qvIOMessageRegistry.h"
#include "qvIONodeKeys.h"

#include <boost/property_tree/info_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qvIO {
namespace {

using Tree = boost::property_tree::ptree;

// Escapes as the INFO writer does.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\v': out += "\\v"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

bool isSimple(const std::string& text) {
    return !text.empty() && text.find_first_of(" \t{};\n\"") == std::string::npos && text[0] != '\\';
}

// One node's data and children, with no indentation; the root has neither key nor data line.
void writeNode(std::ostream& out, const Tree& node, bool isRoot) {
    if (!isRoot) {
        if (!node.data().empty()) {
            const std::string data = escaped(node.data());
            if (isSimple(data))
                out << ' ' << data << '\n';
            else
                out << " \"" << data << "\"\n";
        } else if (node.empty()) {
            out << " \"\"\n";
        } else {
            out << '\n';
        }
    }
    if (node.empty()) return;
    if (!isRoot) out << "{\n";
    for (const auto& child : node) {
        const std::string key = escaped(child.first);
        if (isSimple(key))
            out << key;
        else
            out << '"' << key << '"';
        writeNode(out, child.second, false);
    }
    if (!isRoot) out << "}\n";
}

template <class T>
std::string numberText(T value) {
    return std::to_string(value);
}

std::string floatText(double value, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    return text;
}

// ---------------------------------------------------------------------------------------
class PropertyTreeWriteContext : public WriteContext {
public:
    using WriteContext::WriteContext;

    std::shared_ptr<MessageIOBuffer> createBuffer() override;

    void writeBool(bool value) override { append(value ? "1" : "0"); }
    void writeChar(char value) override { append(std::string(1, value)); }
    void writeUChar(unsigned char value) override { append(std::string(1, static_cast<char>(value))); }
    void writeShort(short value) override { append(numberText(value)); }
    void writeUShort(unsigned short value) override { append(numberText(value)); }
    void writeInt(int value) override { append(numberText(value)); }
    void writeUInt(unsigned int value) override { append(numberText(value)); }
    void writeInt64(std::int64_t value) override { append(numberText(value)); }
    void writeUInt64(std::uint64_t value) override { append(numberText(value)); }
    void writeFloat(float value) override { append(floatText(value, 9)); }
    void writeDouble(double value) override { append(floatText(value, 17)); }
    void writeStdString(const std::string& value) override { append(value); }
    void writeCString(const char* value) override { append(value ? value : ""); }
    void writeBoolArray(const bool* v, unsigned n) override { each(v, n, &PropertyTreeWriteContext::writeBool); }
    void writeCharArray(const char* v, unsigned n) override { each(v, n, &PropertyTreeWriteContext::writeChar); }
    void writeUCharArray(const unsigned char* v, unsigned n) override {
        each(v, n, &PropertyTreeWriteContext::writeUChar);
    }
    void writeShortArray(const short* v, unsigned n) override { each(v, n, &PropertyTreeWriteContext::writeShort); }
    void writeUShortArray(const unsigned short* v, unsigned n) override {
        each(v, n, &PropertyTreeWriteContext::writeUShort);
    }
    void writeIntArray(const int* v, unsigned n) override { each(v, n, &PropertyTreeWriteContext::writeInt); }
    void writeUIntArray(const unsigned int* v, unsigned n) override {
        each(v, n, &PropertyTreeWriteContext::writeUInt);
    }
    void writeInt64Array(const std::int64_t* v, unsigned n) override {
        each(v, n, &PropertyTreeWriteContext::writeInt64);
    }
    void writeUInt64Array(const std::uint64_t* v, unsigned n) override {
        each(v, n, &PropertyTreeWriteContext::writeUInt64);
    }
    void writeFloatArray(const float* v, unsigned n) override { each(v, n, &PropertyTreeWriteContext::writeFloat); }
    void writeDoubleArray(const double* v, unsigned n) override {
        each(v, n, &PropertyTreeWriteContext::writeDouble);
    }

    void beginDocument() override {}
    void endDocument() override {
        writeNode(output(), root_, true);
        output().flush();
        if (!output().good())
            throw boost::property_tree::info_parser::info_parser_error("write error", std::string(), 0);
    }

private:
    friend class PropertyTreeWriteBuffer;

    template <class T, class Member>
    void each(const T* values, unsigned count, Member write) {
        for (unsigned i = 0; values && i < count; ++i) (this->*write)(values[i]);
    }

    // Once the pass has failed nothing more is built: the rest of a failed write is silent.
    void append(const std::string& text) {
        if (!good()) return;
        if (nodes_.empty()) {
            QV_LOG_ERROR(kLog, "A value was written outside any message");
            setState(kBad);
            return;
        }
        nodes_.back()->push_back(Tree::value_type(std::string(), Tree(text)));
    }

    // Moves the top node under its parent (the node below it, or the root) with the key.
    void attachTop(const char* key, bool toRoot) {
        if (!good()) return;
        if (nodes_.empty() || (toRoot ? nodes_.size() != 1 : nodes_.size() < 2)) {
            QV_LOG_ERROR(kLog, "Unbalanced nodes while writing a document");
            setState(kBad);
            nodes_.clear();
            return;
        }
        Tree& parent = toRoot ? root_ : *nodes_[nodes_.size() - 2];
        auto attached = parent.push_back(Tree::value_type(key, Tree()));
        attached->second.swap(*nodes_.back());
        nodes_.pop_back();
    }

    Tree root_;
    std::vector<std::unique_ptr<Tree>> nodes_;  // nodes under construction; the top is being filled
};

class PropertyTreeWriteBuffer : public MessageIOBuffer {
public:
    explicit PropertyTreeWriteBuffer(PropertyTreeWriteContext& context) : context_(context) {}

    void writeBeginMessage(const std::shared_ptr<Message>& begun) override {
        message = begun;
        open(begun->name);
    }
    void writeEndMessage() override { context_.attachTop(kMessageKey, true); }
    void writeBeginSubObject() override { open(std::string()); }
    void writeEndSubObject() override { context_.attachTop(kObjectKey, false); }
    void writeBeginExtension() override { open(std::string()); }
    void writeEndExtension() override { context_.attachTop(kExtensionKey, false); }

    bool readBeginMessage() override { return false; }
    bool readEndMessage() override { return false; }
    bool readBeginSubObject() override { return false; }
    bool readEndSubObject() override { return false; }
    bool readBeginExtension() override { return false; }
    bool inExtension() const override { return false; }
    bool readEndExtension() override { return false; }

private:
    void open(const std::string& data) {
        if (context_.good()) context_.nodes_.push_back(std::make_unique<Tree>(data));
    }

    PropertyTreeWriteContext& context_;
};

std::shared_ptr<MessageIOBuffer> PropertyTreeWriteContext::createBuffer() {
    return std::make_shared<PropertyTreeWriteBuffer>(*this);
}

}  // namespace

std::unique_ptr<WriteContext> makePropertyTreeWriteContext(std::ostream& output) {
    return std::make_unique<PropertyTreeWriteContext>(output);
}

}  // namespace qvIO
