/*
 * Owns its message, so the pointer what() returns lives as long as the exception.
 */
#include "qvOVPNModelException.h"

#include <utility>

namespace qvOVPN {
namespace Model {

Exception::Exception(std::string message) : message_(std::move(message)) {}

const char* Exception::what() const noexcept { return message_.c_str(); }

}  // namespace Model
}  // namespace qvOVPN
