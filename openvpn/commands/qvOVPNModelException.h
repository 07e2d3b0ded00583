#pragma once
// The exception of the management code: failures of the OpenVPN conversation and commands
// that were cancelled before OpenVPN answered them ("Cancelled").
#include <exception>
#include <string>

namespace qvOVPN {
namespace Model {

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    const char* what() const noexcept override;

private:
    std::string message_;
};

}  // namespace Model
}  // namespace qvOVPN
