#pragma once
// What a type's write code talks to. Values become value nodes (key "") of the node being
// filled, spelled as follows:
//   bool "1"/"0"; char and unsigned char the character itself; integers in decimal with "-"
//   for negatives; float "%.9g", double "%.17g"; texts their bytes, up to the first NUL for
//   writeString/writeCString. Arrays write one value node per element and no count: whoever
//   writes an array writes its count before it as a value of its own.
//
// The pattern of a type:
//     void Foo::write(qvIO::WriteContext& out) const {
//         out.writeString(name_);
//         out.beginSubObject(); member_.write(out); out.endSubObject();
//         out.beginExtension(); out.writeInt(addedLater_);   // fields of a later version
//     }
// Writing a value with no node begun, or beginning a message of an unregistered type name,
// fails the pass (state 2) instead of writing anything.
#include "qvIOContext.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace qvIO {

class WriteContext : public Context {
public:
    explicit WriteContext(std::ostream& output) : output_(output) {}

    virtual void writeBool(bool value) = 0;
    virtual void writeChar(char value) = 0;
    virtual void writeUChar(unsigned char value) = 0;
    virtual void writeShort(short value) = 0;
    virtual void writeUShort(unsigned short value) = 0;
    virtual void writeInt(int value) = 0;
    virtual void writeUInt(unsigned int value) = 0;
    virtual void writeInt64(std::int64_t value) = 0;
    virtual void writeUInt64(std::uint64_t value) = 0;
    virtual void writeFloat(float value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeStdString(const std::string& value) = 0;
    virtual void writeCString(const char* value) = 0;
    virtual void writeBoolArray(const bool* values, unsigned count) = 0;
    virtual void writeCharArray(const char* values, unsigned count) = 0;
    virtual void writeUCharArray(const unsigned char* values, unsigned count) = 0;
    virtual void writeShortArray(const short* values, unsigned count) = 0;
    virtual void writeUShortArray(const unsigned short* values, unsigned count) = 0;
    virtual void writeIntArray(const int* values, unsigned count) = 0;
    virtual void writeUIntArray(const unsigned int* values, unsigned count) = 0;
    virtual void writeInt64Array(const std::int64_t* values, unsigned count) = 0;
    virtual void writeUInt64Array(const std::uint64_t* values, unsigned count) = 0;
    virtual void writeFloatArray(const float* values, unsigned count) = 0;
    virtual void writeDoubleArray(const double* values, unsigned count) = 0;
    virtual void beginDocument() = 0;
    // Writes the finished document to the output stream. A failing stream makes the INFO
    // writer throw boost::property_tree::info_parser_error ("write error") to the caller.
    virtual void endDocument() = 0;

    // A top-level object: its message node (the type name as data) and, for a non-null
    // object, its reference id as the first value.
    void beginMessage(const char* typeName, const void* object);
    void endMessage();
    // A member object node ("sub"); closes an extension still open inside it.
    void beginSubObject();
    void endSubObject();
    // An extension node ("ext") at the end of the current object node; a second one closes
    // the first and becomes its sibling.
    void beginExtension();
    // The text up to its first NUL byte (texts travel as NUL-terminated).
    void writeString(const std::string& value) { writeCString(value.c_str()); }

protected:
    std::ostream& output() { return output_; }

private:
    void closePendingExtension();

    std::ostream& output_;
};

}  // namespace qvIO
