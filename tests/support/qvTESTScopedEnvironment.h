#pragma once
// qvTEST::ScopedEnvironment: sets an environment variable for the life of the object, then
// gives it back its value from before (or unsets it when it had none). Settings and switches
// are read anew on every call, so a test changes them with this. Not for tests whose threads
// read the environment while it changes.
#include <cstdlib>
#include <optional>
#include <string>

namespace qvTEST {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace qvTEST
