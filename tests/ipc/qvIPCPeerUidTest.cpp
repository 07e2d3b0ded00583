// The peer-uid lookup against real loopback sockets, through both of its sources.
#include "qvIPCPeerUid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <functional>

#include "qvTESTSockets.h"
#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"

using namespace qvTEST;

namespace {

// Checks that a socket's peer uid can be found for real loopback TCP connections through two
// lookups, sock_diag and the proc net table, and through the public peerUid that uses them. Each
// parameterised test runs once per entry of kSources, so every expectation must hold for both
// lookups alone and for the combined one. Tests that change socket ownership need root and use
// kNobody as the other user. Separate tests cover a peer that has already gone, the table parser
// against a hand-written table, and turning user names or numbers into uids.
struct Source {
    const char* name;
    std::function<qvIPC::PeerUid(int)> lookUp;
};

// The test names get these names as suffixes, through the name generator passed to
// INSTANTIATE_TEST_SUITE_P.
const Source kSources[] = {
    {"sockDiag", [](int fd) { return qvIPC::detail::peerUidFromSockDiag(fd); }},
    {"procNet", [](int fd) { return qvIPC::detail::peerUidFromProcNet(fd); }},
    {"either", [](int fd) { return qvIPC::peerUid(fd); }},
};

class PeerUidTest : public ::testing::TestWithParam<Source> {};

TEST_P(PeerUidTest, BothEndsOfAnAcceptedConnectionBelongToUs) {
    Socket listener = listenLoopback();
    ASSERT_TRUE(listener.valid());
    Socket client = connectLoopback(listener.localPort());
    Socket server = acceptOne(listener);
    ASSERT_TRUE(client.valid() && server.valid());

    // Both ends are in this process, so each end's peer is the other end and must report our
    // effective uid.
    for (const Socket* end : {&client, &server}) {
        const qvIPC::PeerUid owner = GetParam().lookUp(end->fd());
        ASSERT_TRUE(owner) << owner.error;
        EXPECT_EQ(*owner.uid, ::geteuid());
    }
}

TEST_P(PeerUidTest, ConnectingSocketOfAnotherUserIsSeenByTheServer) {
    QV_REQUIRE_ROOT();
    Socket listener = listenLoopback();
    // The brace block limits the ScopedSocketOwner to creating the client socket, so connecting
    // and accepting happen after it has gone out of scope.
    Socket client;
    {
        ScopedSocketOwner nobody(kNobody);
        client = newSocket();
    }
    ASSERT_TRUE(connectSocket(client, listener.localPort()));
    Socket server = acceptOne(listener);

    const qvIPC::PeerUid owner = GetParam().lookUp(server.fd());
    ASSERT_TRUE(owner) << owner.error;
    EXPECT_EQ(*owner.uid, kNobody);
}

// Until the server accepts, the peer socket belongs to no process: its listener's owner
// is the one that will take it.
TEST_P(PeerUidTest, NotYetAcceptedPeerBelongsToTheListenersOwner) {
    QV_REQUIRE_ROOT();
    for (const bool dualStack : {false, true}) {
        SCOPED_TRACE(dualStack ? "dual-stack listener" : "IPv4 listener");
        Socket listener;
        {
            ScopedSocketOwner nobody(kNobody);
            listener = dualStack ? listenDualStack() : listenLoopback();
        }
        ASSERT_TRUE(listener.valid());
        Socket client = connectLoopback(listener.localPort());
        ASSERT_TRUE(client.valid());

        // The client's peer is the listener's not-yet-accepted socket, so the lookup must come
        // back with the listener's owner, kNobody.
        const qvIPC::PeerUid owner = GetParam().lookUp(client.fd());
        ASSERT_TRUE(owner) << owner.error;
        EXPECT_EQ(*owner.uid, kNobody);
    }
}

TEST_P(PeerUidTest, UnconnectedSocketHasNoPeer) {
    // The socket is never connected, so every source must fail and also give a reason.
    Socket lonely(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const qvIPC::PeerUid owner = GetParam().lookUp(lonely.fd());
    EXPECT_FALSE(owner);
    EXPECT_FALSE(owner.error.empty());
}

// A peer that closed (FIN) or reset its end before the server looked: the sock_diag lookup
// says so at once (no table is read for it), with one reason.
TEST(PeerUidGone, APeerThatClosedOrResetIsGoneWithoutATableRead) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        Socket listener = listenLoopback();
        Socket client = connectLoopback(listener.localPort());
        Socket server = acceptOne(listener);
        ASSERT_TRUE(client.valid() && server.valid());
        if (reset) {
            // A linger time of zero makes close send RST instead of FIN.
            linger now{1, 0};
            ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        client.reset();
        // Only a FIN close is waited for; after a reset, waitForClose is allowed to fail.
        ASSERT_TRUE(server.waitForClose() || reset);
        const qvIPC::PeerUid owner = qvIPC::peerUid(server.fd());
        EXPECT_FALSE(owner);
        EXPECT_TRUE(owner.peerGone) << owner.error;
        EXPECT_EQ(owner.error.find(';'), std::string::npos) << owner.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PeerUidTest, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

// The table parser against a written table: the byte order of addresses, and lines it must skip.
class PeerUidProcTableTest : public qvTEST::TempFolderTest {};

TEST_F(PeerUidProcTableTest, ParsesKernelLayoutAndSkipsMalformedLines) {
    Socket listener = listenLoopback();
    Socket client = connectLoopback(listener.localPort());
    Socket server = acceptOne(listener);
    char row[256];
    // The row's local port is the listener's and its remote port is the client's, so it describes
    // the client's peer and carries uid 4242.
    std::snprintf(row, sizeof row,
                  "   1: 0100007F:%04X 0100007F:%04X 01 00000000:00000000 00:00000000 00000000  4242        0 777 1 "
                  "0000000000000000 20 4 30 10 -1\n",
                  listener.localPort(), client.localPort());
    // Addresses as a little-endian kernel prints them.
    temp.write("tcp", std::string("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                              "   0: zz00007F:0050 00000000:0000 0A\n"
                              "   0: 0100007F:XYZW 0100007F:0050 01 00000000:00000000 00:00000000 00000000 1 0 5\n"
                              "garbage\n\n") +
                          row);
    // The lookup reads the "tcp" file written into the temp folder. It must skip the header, the
    // bad hex address, the XYZW port, the garbage line and the empty line, and then match the last
    // row.
    const qvIPC::PeerUid owner = qvIPC::detail::peerUidFromProcNet(client.fd(), temp.path().string());
    ASSERT_TRUE(owner) << owner.error;
    EXPECT_EQ(*owner.uid, 4242u);

    // A folder with no table in it makes the lookup fail instead of falling back to another
    // source.
    const qvIPC::PeerUid missing = qvIPC::detail::peerUidFromProcNet(client.fd(), (temp.path() / "absent").string());
    EXPECT_FALSE(missing);
}

TEST(UidOfUserTest, NamesAndNumbers) {
    EXPECT_EQ(qvIPC::uidOfUser("root"), std::optional<uid_t>(0));
    EXPECT_EQ(qvIPC::uidOfUser("nobody"), std::optional<uid_t>(kNobody));
    EXPECT_EQ(qvIPC::uidOfUser("1234"), std::optional<uid_t>(1234));
    EXPECT_EQ(qvIPC::uidOfUser("no-such-user-here"), std::nullopt);
    EXPECT_EQ(qvIPC::uidOfUser(""), std::nullopt);
    // This number is larger than a 32-bit uid_t can hold, so it is rejected.
    EXPECT_EQ(qvIPC::uidOfUser("99999999999"), std::nullopt);
}

}  // namespace
