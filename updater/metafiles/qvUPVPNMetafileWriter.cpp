/*
 * Builds metafile lines in memory and writes them through a gzip compressor chain into one file.
 * addField collects fields in pendingFields and marks the writer refused when a field holds a
 * forbidden character; endLine joins the pending fields with '|' into one stored line; save writes
 * every stored line followed by '\n'. All state sits in a shared Impl, so copies add to and save
 * the same lines.
 */
#include "qvUPVPNMetafileWriter.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <vector>

#include "qvCORLog.h"

namespace qvUP {
namespace VPN {

namespace {

const char kLogger[] = "vpn-updater";
const std::streamsize kBufferSize = 4096;

}  // namespace

class MetafileWriter::Impl {
public:
    explicit Impl(const boost::filesystem::path& file) : path(file) {}

    bool save() const;

    boost::filesystem::path path;
    std::vector<std::string> lines;
    std::vector<std::string> pendingFields;
    // No shown member clears this, so once set every later save of this writer returns false.
    bool refused = false;
};

bool MetafileWriter::Impl::save() const {
    if (refused) {
        QV_LOG_ERROR(kLogger, "Error writing metafile: " << path << " (a field was refused)");
        return false;
    }
    const boost::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent and is written relative to the working folder.
    if (!parent.empty()) {
        boost::system::error_code error;
        boost::filesystem::create_directories(parent, error);
        if (error) {
            QV_LOG_ERROR(kLogger, "Error trying to create " << parent << ": " << error.message());
            return false;
        }
    }
    // The old content is truncated as soon as this line runs, whatever the later steps return.
    boost::filesystem::ofstream file(path, std::ios::binary | std::ios::trunc);
    bool ok = true;
    {
        boost::iostreams::filtering_ostream out;
        boost::iostreams::gzip_params params(boost::iostreams::gzip::default_compression);
        // A zero time in the gzip header makes the bytes depend on the lines alone.
        params.mtime = 0;
        out.push(boost::iostreams::gzip_compressor(params, kBufferSize));
        out.push(file);
        // Once ok is false the line loop below does not run.
        if (!file.is_open() || out.bad()) {
            QV_LOG_ERROR(kLogger, "Error writing metafile: " << path);
            ok = false;
        }
        for (size_t i = 0; ok && i < lines.size(); ++i) {
            // Lines "a|b" and "c" become "a|b\nc\n" before compression.
            out << lines[i] << '\n';
            if (out.bad()) {
                QV_LOG_ERROR(kLogger, "Error writing metafile [" << path << "] at line " << (i + 1) << ": " << lines[i]);
                ok = false;
            }
        }
        // Closing the chain writes the gzip trailer into the file.
        try {
            if (!out.empty()) out.reset();
        } catch (const std::exception&) {
            ok = false;
            QV_LOG_ERROR(kLogger, "Error writing metafile: " << path);
        }
    }
    file.close();
    // Tested only while ok is still true, so one failure is logged once.
    if (ok && !file) {
        QV_LOG_ERROR(kLogger, "Error writing metafile: " << path);
        ok = false;
    }
    return ok;
}

MetafileWriter::MetafileWriter(const boost::filesystem::path& path) : impl_(std::make_shared<Impl>(path)) {}

MetafileWriter& MetafileWriter::addField(const std::string& field) {
    // The length 5 is needed because the text holds a NUL; the C-string constructor would stop at
    // it and drop it.
    static const std::string kRefused("|#\r\n\0", 5);
    if (field.find_first_of(kRefused) != std::string::npos) {
        QV_LOG_ERROR(kLogger, "Metafile field refused for " << impl_->path << ": it holds '|', '#', CR, LF or NUL.");
        impl_->refused = true;
    }
    // A refused field is still stored, so the lines keep their shape; only save refuses.
    impl_->pendingFields.push_back(field);
    return *this;
}

MetafileWriter& MetafileWriter::endLine() {
    std::string line;
    for (size_t i = 0; i < impl_->pendingFields.size(); ++i) {
        // Fields "k" and "v" give "k|v"; one field "x" gives "x"; no fields give an empty line.
        if (i > 0) line += '|';
        line += impl_->pendingFields[i];
    }
    impl_->lines.push_back(line);
    impl_->pendingFields.clear();
    return *this;
}

bool MetafileWriter::save() { return impl_->save(); }

}  // namespace VPN
}  // namespace qvUP
