#pragma once
// qvTEST::ScopedEnvironment: an environment variable changed for the life of the object (set
// at once, or by set and unset later), then given back its value from before (or unset when it
// had none). Settings and switches
// are read anew on every call, so a test changes them with this. Not for tests whose threads
// read the environment while it changes.
#include <cstdlib>
#include <optional>
#include <string>

namespace qvTEST {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
    }
    ScopedEnvironment(const char* name, const std::string& value) : ScopedEnvironment(name) { set(value); }
    ~ScopedEnvironment() {
        if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    void set(const std::string& value) { ::setenv(name_.c_str(), value.c_str(), 1); }
    void unset() { ::unsetenv(name_.c_str()); }

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace qvTEST
