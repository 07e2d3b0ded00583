#pragma once
// qvUP::VPN::MetafileParser: reads a metafile (qvUPVPNMetafileWriter.h) and hands every line,
// comment and field list to the connected handlers, whose answers steer the parse.
//
// Each line read (split at line feeds) is trimmed of white space at both ends, then:
//
//     line(number from 1, trimmed line)             SkipLine or an empty line: next line
//     line holds "#" at p:  comment(trim(after p))  SkipLine: next line
//                           line := trim(before p)  empty: next line
//     fields(line split at every "|")               empty fields kept, fields not trimmed
//
// StopParsing from any signal ends the parse at once. The result is the combined answer to the
// last signal emitted; ParseError when no line could be read (missing or unreadable file, not
// gzip, empty text). Data that breaks off or turns corrupt ends the parse as if the text ended
// there. The answers of all handlers of one signal are ORed (union_of); no handler: ParseOk.
// finished(result) is emitted before parse returns. The parser logs nothing and catches
// nothing a handler throws.
//
// Copies share the signals. Used by one thread at a time; handlers run on it.
#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvUP {
namespace VPN {

class MetafileParser {
public:
    // A bit set: values other than the named ones may be combined from them.
    enum ParseResult : uint32_t {
        ParseOk = 0,
        ParseError = 0x01,   // travels to the final result only
        SkipLine = 0x20,     // the rest of the current line is not processed
        StopParsing = 0x80,  // no further line is read
    };

    template <class T>
    struct union_of {
        using result_type = T;
        template <class InputIterator>
        T operator()(InputIterator first, InputIterator last) const {
            uint32_t bits = 0;
            for (; first != last; ++first) bits |= static_cast<uint32_t>(*first);
            return static_cast<T>(bits);
        }
    };

    using LineSignal = boost::signals2::signal<ParseResult(uint32_t, const std::string&), union_of<ParseResult>>;
    using CommentSignal = boost::signals2::signal<ParseResult(const std::string&), union_of<ParseResult>>;
    using FieldsSignal = boost::signals2::signal<ParseResult(const std::vector<std::string>&), union_of<ParseResult>>;
    using FinishedSignal = boost::signals2::signal<void(ParseResult)>;

    explicit MetafileParser(const boost::filesystem::path& path);

    boost::signals2::connection connectLine(const LineSignal::slot_type& slot);
    boost::signals2::connection connectComment(const CommentSignal::slot_type& slot);
    boost::signals2::connection connectFields(const FieldsSignal::slot_type& slot);
    boost::signals2::connection connectFinished(const FinishedSignal::slot_type& slot);

    // Reads the file once (anew at every call).
    ParseResult parse();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvUP
