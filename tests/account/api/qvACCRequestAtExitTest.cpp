// A client that quits while an account call waits for the web API (the HTTPS stand-in holds its
// reply): the call is cancelled and ends, its failure logged, before the program's static
// objects are destroyed, and the program ends long before the transfer's stall deadline. Run in
// a program of its own (qvACCRequestAtExitChild.cpp), which ends its main as the client does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "qvTESTChildProcess.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"
#include "qvTESTWebAPIFixture.h"

namespace {

class RequestAtExit : public qvTEST::WebAPITest {};

TEST_F(RequestAtExit, TheCallUnderWayEndsBeforeTheStaticsAreDestroyed) {
    qvTEST::HttpReply held;
    held.action = qvTEST::HttpReply::Action::Stall;
    server->setReply("/v2/get_auto_login_token", held);
    // The transfer's own deadline lies far beyond the test's: only the quit can end it in time.
    qvTEST::ScopedEnvironment stall("QV_HTTP_STALL_SECONDS", "3600");

    qvTEST::TempFolder folder;
    const std::string file = (folder.path() / "output").string();
    qvTEST::ChildProcess child;
    ASSERT_TRUE(child.start({QV_ACC_REQUEST_AT_EXIT_CHILD, server->caFile()}, file)) << child.error();
    ASSERT_TRUE(server->waitForRequests(1, "https", std::chrono::seconds(120)));
    child.signal(SIGUSR1);  // quit, as the client does, with the reply still held
    ASSERT_TRUE(child.wait(std::chrono::seconds(300)));

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string output = text.str();
    EXPECT_EQ(child.exitCode(), 0) << output;
    const auto ended = output.find("request ended, statics alive\n");
    const auto failureLogged = output.find("Network error: (network code: ");
    const auto destroyed = output.find("statics destroyed\n");
    ASSERT_NE(ended, std::string::npos) << output;
    ASSERT_NE(failureLogged, std::string::npos) << output;
    ASSERT_NE(destroyed, std::string::npos) << output;
    EXPECT_LT(failureLogged, destroyed) << output;
    EXPECT_LT(ended, destroyed) << output;
}

}  // namespace
