#pragma once
// What a type's read code talks to: the mirror of WriteContext, call for call. A value read
// takes the next unread child of the current node (whatever its key) and converts its text as
// boost lexical_cast does; a missing child or a text that does not convert fails the pass
// (state 2) and yields 0, false, NUL or an empty text. Once the pass has failed every further
// operation does nothing and yields those values, so type code may run on to its end.
//
// The pattern of a type:
//     void Foo::read(qvIO::ReadContext& in) {
//         name_ = in.readString();
//         in.beginSubObject(); member_.read(in); in.endSubObject();
//         in.beginExtension();
//         addedLater_ = in.inExtension() ? in.readInt() : 6;   // absent: the default
//     }
//
// Counts come from the document and therefore from whoever sent it. A type that reads a
// count never allocates from it up front: it reads element by element, stops when good()
// turns false, and may compare the count with remainingChildren() first.
#include "qvIOContext.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace qvIO {

class ReadContext : public Context {
public:
    explicit ReadContext(std::istream& input) : input_(input) {}

    virtual bool readBool() = 0;
    virtual char readChar() = 0;
    virtual unsigned char readUChar() = 0;
    virtual short readShort() = 0;
    virtual unsigned short readUShort() = 0;
    virtual int readInt() = 0;
    virtual unsigned int readUInt() = 0;
    virtual std::int64_t readInt64() = 0;
    virtual std::uint64_t readUInt64() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    virtual std::string readStdString() = 0;
    // A separate NUL-terminated copy that outlives the pass.
    virtual std::unique_ptr<char[]> readCString() = 0;
    // Each reads up to count values and stops at the first that fails; the elements not
    // read keep what they held.
    virtual void readBoolArray(bool* values, unsigned count) = 0;
    virtual void readCharArray(char* values, unsigned count) = 0;
    virtual void readUCharArray(unsigned char* values, unsigned count) = 0;
    virtual void readShortArray(short* values, unsigned count) = 0;
    virtual void readUShortArray(unsigned short* values, unsigned count) = 0;
    virtual void readIntArray(int* values, unsigned count) = 0;
    virtual void readUIntArray(unsigned int* values, unsigned count) = 0;
    virtual void readInt64Array(std::int64_t* values, unsigned count) = 0;
    virtual void readUInt64Array(std::uint64_t* values, unsigned count) = 0;
    virtual void readFloatArray(float* values, unsigned count) = 0;
    virtual void readDoubleArray(double* values, unsigned count) = 0;
    // Whether the reader is inside an "ext" node at the current level.
    virtual bool inExtension() const = 0;
    // How many children of the current node are still unread (0 outside any node).
    virtual std::size_t remainingChildren() const = 0;
    // Parses the whole input into the document (state 2 on failure, 1 for no message).
    virtual void parse() = 0;
    virtual void endDocument() = 0;

    // The whole read pass: parse, then read every message and announce its object.
    void readDocument();

    void beginSubObject();
    void endSubObject();
    // Enters the extension of the current object node when there is one (inExtension()
    // then answers true); without one the read goes on outside any extension.
    void beginExtension();
    std::string readString() { return readStdString(); }
    // Records the object under the reference id of the message being read.
    void registerObject(const void* object);

    int currentReferenceId() const { return referenceId_; }

protected:
    std::istream& input() { return input_; }

private:
    void readMessage();

    std::istream& input_;
    int referenceId_ = -1;
};

}  // namespace qvIO
