// libFuzzer target over the reply handling of every account call: the reply body and the
// response headers (the "api_session" cookie among them) come from the network, so any bytes
// there must end in a status, never a crash, hang or leak.
//
// Input: [call selector byte] [header lines] NUL [body]. The selector picks one of the
// nineteen calls; the header lines follow an "HTTP/1.1 200 OK" status line (so
// "Set-Cookie: api_session=x" gives the cookie); without a NUL everything is the body.
//
// Built with clang (-fsanitize=fuzzer,address,undefined) by tests/account/api/CMakeLists.txt;
// qvAccountApiTest runs it for a few seconds over the seeds in tests/account/api/fuzz-seeds.
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvACCAllCalls.h"
#include "qvAIAppInfo.h"
#include "qvAPIResponder.h"
#include "qvTESTFakeSystemFacts.h"

namespace {

// Answers every call with the response made from the fuzz input.
class InputResponder : public qvAPI::Responder {
public:
    InputResponder(const std::string& headers, const std::string& body) : headers_(headers), body_(body) {}
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr&) override {
        auto response = std::make_shared<qvNET::HttpResponse>();
        response->setHttpStatus(200);
        const std::string block = "HTTP/1.1 200 OK\r\n" + headers_ + "\r\n\r\n";
        response->onHeaderData(block.data(), block.size());
        response->onBodyData(body_.data(), body_.size());
        response->finish();
        return response;
    }

private:
    const std::string headers_;
    const std::string body_;
};

const std::vector<qvACCTest::Call>& calls() {
    static const std::vector<qvACCTest::Call>* made = new std::vector<qvACCTest::Call>(qvACCTest::allCalls());
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
    qvAI::AppInfo::setInstance(new qvAI::AppInfo("qv0211", "Quenvar VPN", "3.13.41", facts));
    calls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = input.find('\0');
    const std::string headers = split == std::string::npos ? std::string() : input.substr(0, split);
    const std::string body = split == std::string::npos ? input : input.substr(split + 1);
    const qvACCTest::Call& call = calls()[data[0] % calls().size()];
    const auto request = call.make();
    request->setResponder(std::make_shared<InputResponder>(headers, body));
    request->perform();
    const int status = request->request().statusCode();
    if (status < qvAPI::kStatusSuccess || status > qvAPI::kStatusNetworkError) __builtin_trap();
    return 0;
}
