/*
 * Reads a gzip-compressed text file line by line through a boost iostreams chain and hands each
 * trimmed line, its comment and its '|'-separated fields to three signals, whose ORed answers
 * decide how much more of the line or the file is processed. MetafileParser is a handle over a
 * shared Impl that holds the path and the four signals: the connect functions attach handlers to
 * Impl's signals, and parse() delegates to Impl::parse, which loops over lines and calls parseLine
 * for each before emitting finished.
 */
#include "qvUPVPNMetafileParser.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

namespace qvUP {
namespace VPN {

namespace {

const std::streamsize kBufferSize = 4096;
// The six characters isspace counts as white space in the C locale; trimming '\r' also lets files
// with CRLF line ends read the same.
const char kBlanks[] = " \t\n\v\f\r";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    // The last non-blank always exists once `first` was found, e.g. "  a|b \r": first 2, last 4,
    // substr(2, 3) gives "a|b".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// n bars give n+1 fields and empty ones are kept, e.g. "a||b|" gives "a", "", "b", "".
std::vector<std::string> split(const std::string& record) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = record.find('|', start);
        if (bar == std::string::npos) break;
        fields.push_back(record.substr(start, bar - start));
        start = bar + 1;
    }
    fields.push_back(record.substr(start));
    return fields;
}

bool has(MetafileParser::ParseResult result, MetafileParser::ParseResult bit) {
    return (static_cast<uint32_t>(result) & bit) != 0;
}

}  // namespace

class MetafileParser::Impl {
public:
    explicit Impl(const boost::filesystem::path& file) : path(file) {}

    ParseResult parse();

    boost::filesystem::path path;
    LineSignal line;
    CommentSignal comment;
    FieldsSignal fields;
    FinishedSignal finished;

private:
    // The answer to the line's last signal; `stop` tells whether it ends the parse.
    ParseResult parseLine(uint32_t number, const std::string& text, bool& stop);
};

MetafileParser::ParseResult MetafileParser::Impl::parseLine(uint32_t number, const std::string& text, bool& stop) {
    std::string record = trimmed(text);
    ParseResult result = line(number, record);
    // `stop` is assigned before SkipLine is tested, so an answer holding both bits still ends the
    // parse; empty lines still reach the line signal but nothing after it.
    if ((stop = has(result, StopParsing)) || has(result, SkipLine) || record.empty()) return result;
    // Only the first '#' counts: everything after it, including further '#' or '|', is comment
    // text.
    const size_t hash = record.find('#');
    if (hash != std::string::npos) {
        result = comment(trimmed(record.substr(hash + 1)));
        if ((stop = has(result, StopParsing)) || has(result, SkipLine)) return result;
        record = trimmed(record.substr(0, hash));
        // A line holding only a comment keeps the comment's answer and emits no fields.
        if (record.empty()) return result;
    }
    result = fields(split(record));
    stop = has(result, StopParsing);
    return result;
}

MetafileParser::ParseResult MetafileParser::Impl::parse() {
    boost::filesystem::ifstream file(path, std::ios::binary);
    boost::iostreams::filtering_istream in;
    in.push(boost::iostreams::gzip_decompressor(boost::iostreams::zlib::default_window_bits, kBufferSize));
    in.push(file);
    // Each line's answer replaces this, so an error answered for an early line is lost when a
    // later line answers ParseOk.
    ParseResult result = ParseError;
    uint32_t number = 0;
    std::string text;
    bool stop = false;
    // `stop` is tested first, so StopParsing ends the loop without reading another line; a missing
    // file or a failing read ends it before any line.
    while (!stop && file.is_open() && in.good() && std::getline(in, text)) {
        ++number;
        result = parseLine(number, text, stop);
    }
    // With no line read, the result is ParseError whatever was set before.
    if (number == 0) result = ParseError;
    finished(result);
    return result;
}

// The shared Impl is what lets copies of the parser share connected handlers.
MetafileParser::MetafileParser(const boost::filesystem::path& path) : impl_(std::make_shared<Impl>(path)) {}

boost::signals2::connection MetafileParser::connectLine(const LineSignal::slot_type& slot) {
    return impl_->line.connect(slot);
}

boost::signals2::connection MetafileParser::connectComment(const CommentSignal::slot_type& slot) {
    return impl_->comment.connect(slot);
}

boost::signals2::connection MetafileParser::connectFields(const FieldsSignal::slot_type& slot) {
    return impl_->fields.connect(slot);
}

boost::signals2::connection MetafileParser::connectFinished(const FinishedSignal::slot_type& slot) {
    return impl_->finished.connect(slot);
}

MetafileParser::ParseResult MetafileParser::parse() { return impl_->parse(); }

}  // namespace VPN
}  // namespace qvUP
