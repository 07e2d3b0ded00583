#pragma once
// The entries of a zip archive as the tests read them back with minizip (the troubleshooting
// archive): name, content, method and time, in the archive's order; empty when it cannot be read.
#include <minizip/unzip.h>

#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

namespace qvUITest {

struct ArchiveEntry {
    std::string name;
    std::string content;
    unsigned long method;
    tm_unz time;
};

inline std::vector<ArchiveEntry> readArchive(const boost::filesystem::path& archive) {
    std::vector<ArchiveEntry> entries;
    unzFile zip = unzOpen(archive.c_str());
    if (zip == nullptr) return entries;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[256] = {};
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string content(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        const int read = unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()));
        unzCloseCurrentFile(zip);
        content.resize(read < 0 ? 0 : static_cast<size_t>(read));
        entries.push_back({name, content, info.compression_method, info.tmu_date});
    }
    unzClose(zip);
    return entries;
}

}  // namespace qvUITest
