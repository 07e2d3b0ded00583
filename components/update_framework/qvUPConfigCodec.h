#pragma once
// The update configuration record as a qvIO document (the bytes of the data file's "UCFG"
// record). One message of the type "com.quenvar.update.Config"; inside its object node:
//
//     sub { currentVersion newVersion priorityName ext { channel reasonName } }
//     sub { url hashFunctionName hashValue fileFormatName }
//     sub { fileSize downloadTotalSize downloadedSize }       (doubles)
//     ext { hasNewVersion }                                    (bool)
//
// The two extension parts came later: a record without them reads with an empty channel,
// reason "no reason" and hasNewVersion false. Names are read as Config's parse functions
// read them; a size is truncated toward zero and its low 32 bits kept.
#include <cstdint>
#include <memory>
#include <vector>

#include "qvUPConfig.h"

namespace qvUP {

extern const char kConfigTypeName[];  // "com.quenvar.update.Config"

// Empties bytes, then fills them with the document of this one record; the result of the
// write (bytes stay empty on failure).
bool encodeConfig(const Config& config, std::vector<uint8_t>& bytes);

// Reads the document; config becomes the last record of the type met (empty when none).
// The result of the read: false for a document that is not one of ours.
bool decodeConfig(const std::vector<uint8_t>& bytes, std::shared_ptr<Config>& config);

}  // namespace qvUP
