/*
 * Hashes a typed password; empty input stays empty instead of being digested.
 */
#include "qvACCSubscriber.h"

#include "qvCORSha1.h"

namespace qvACC {

std::string hashPassword(const std::string& typed) { return typed.empty() ? std::string() : qvCOR::Sha1::hexDigest(typed); }

}  // namespace qvACC
