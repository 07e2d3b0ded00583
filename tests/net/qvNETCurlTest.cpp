/*
 * Tests the dynamic loader for libcurl. Curl::open resolves a table of entry points from a named
 * shared library, or fails with an error prefixed by that library's name. Curl::instance returns
 * one shared table whose functions belong to the libcurl already linked into the test program.
 */
#include "qvNETCurl.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

using qvNET::Curl;

namespace {

TEST(CurlLoader, OpensTheSystemLibraryWithEveryFunction) {
    std::string error;
    const auto curl = Curl::open("libcurl.so.4", error);
    ASSERT_TRUE(curl) << error;
    EXPECT_EQ(error, "");
    const std::pair<const char*, bool> entries[] = {
        {"globalInit", curl->globalInit != nullptr},     {"easyInit", curl->easyInit != nullptr},
        {"easySetopt", curl->easySetopt != nullptr},     {"easyGetinfo", curl->easyGetinfo != nullptr},
        {"easyPerform", curl->easyPerform != nullptr},   {"easyCleanup", curl->easyCleanup != nullptr},
        {"easyStrerror", curl->easyStrerror != nullptr}, {"shareInit", curl->shareInit != nullptr},
        {"shareSetopt", curl->shareSetopt != nullptr},   {"shareCleanup", curl->shareCleanup != nullptr},
        {"slistAppend", curl->slistAppend != nullptr},   {"slistFreeAll", curl->slistFreeAll != nullptr},
        {"mimeInit", curl->mimeInit != nullptr},         {"mimeAddpart", curl->mimeAddpart != nullptr},
        {"mimeName", curl->mimeName != nullptr},         {"mimeData", curl->mimeData != nullptr},
        {"mimeFree", curl->mimeFree != nullptr},
    };
    for (const auto& entry : entries) EXPECT_TRUE(entry.second) << entry.first;
    // Calling through the loaded pointer and comparing with the directly linked function shows the
    // table reaches working libcurl code, not merely non-null symbols.
    EXPECT_STREQ(curl->easyStrerror(CURLE_OPERATION_TIMEDOUT), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST(CurlLoader, AMissingLibraryOrFunctionIsNamedInTheError) {
    struct Case {
        const char* name;
        const char* library;
        const char* reason;  // expected after "<library>: "
    };
    // The second case opens a real library that lacks curl symbols, so the failure comes from
    // symbol lookup and names the missing function.
    const Case cases[] = {
        {"no such library", "libqv-no-such-curl.so.4", "libqv-no-such-curl.so.4: cannot open shared object file"},
        {"a library that is not libcurl", "libz.so.1", "no function curl_global_init"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Curl::open(c.library, error)) << c.name;
        EXPECT_TRUE(boost::starts_with(error, std::string(c.library) + ": ")) << c.name << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// The test program links libcurl itself: the HTTP layer must use that same copy (one global
// state, one TLS set-up), not a second one.
TEST(CurlLoader, TheProgramsLibcurlIsTheCopyAlreadyLoaded) {
    const Curl* curl = Curl::instance();
    ASSERT_NE(curl, nullptr) << Curl::loadError();
    EXPECT_EQ(Curl::loadError(), "");
    // A second call returning the same pointer shows the table is loaded once and shared.
    EXPECT_EQ(curl, Curl::instance());
    // Equal addresses mean the loader used the copy already mapped into the process rather than
    // loading another.
    EXPECT_EQ(reinterpret_cast<void*>(curl->easyInit), reinterpret_cast<void*>(&curl_easy_init));
}

}  // namespace
