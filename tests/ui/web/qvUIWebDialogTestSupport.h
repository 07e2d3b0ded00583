#pragma once
// Shared by the web dialog tests: environment variables set for one test, and a network reply
// made up by the test (address and headers, no body).
#include <QByteArray>
#include <QNetworkReply>
#include <QUrl>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace qvTEST {

// Sets (or, with nullopt, unsets) variables and puts the old values back when destroyed.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (saved_.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class FakeReply : public QNetworkReply {
public:
    // setCookie: the Set-Cookie header's raw value (lines joined with '\n'); empty: no header.
    FakeReply(const QUrl& url, const QByteArray& setCookie) {
        setUrl(url);
        if (!setCookie.isEmpty()) setRawHeader("Set-Cookie", setCookie);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace qvTEST
