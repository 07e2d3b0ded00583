#pragma once
// The entry points of the serialization framework. Each call is one pass with its own
// registry, reference map and context; nothing carries over between calls. A pass runs on the
// calling thread; the caller must not touch the stream or the Reader/Writer from another
// thread meanwhile.
//
//     std::ostringstream text;
//     bool written = qvIO::write(text, myWriter);                  // plain document
//     bool saved = qvIO::write(file, myWriter, passphrase);        // encrypted (empty: plain)
//     bool read = qvIO::read(input, myReader);                     // objects go to its slots
//
// read never throws for a bad document: it logs why and returns false; objects read before the
// failure have already been handed to the reader. The plain write lets the INFO writer's
// "write error" (boost::property_tree::info_parser_error) reach the caller when the stream
// fails; the encrypted write builds the text in memory first and is not exposed to that.
// A passphrase never reaches a log.
#include <istream>
#include <ostream>
#include <string>

namespace qvIO {

class Reader;
class Writer;

bool read(std::istream& input, Reader& reader);
bool read(std::istream& input, Reader& reader, const std::string& passphrase);
bool write(std::ostream& output, Writer& writer);
bool write(std::ostream& output, Writer& writer, const std::string& passphrase);

}  // namespace qvIO
