// Commands through the command writer, a frame on the link and the command reader, and the
// responder's services list and answers.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "qvIOSerialization.h"
#include "qvIPCCommand.h"
#include "qvIPCCommandReader.h"
#include "qvIPCCommandWriter.h"
#include "qvIPCMessageClient.h"
#include "qvIPCMessageClientResponder.h"
#include "qvIPCResponder.h"
#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvTESTLogCapture.h"

using namespace qvTEST;

namespace {

// What a receiving program lists as its services.
struct Counter {
    // The name ends up in Pong's text, and performed counts the Pings that found this service.
    std::string name;
    int performed = 0;
};
// A separate type, to show that service lookup matches the exact type and not a base.
struct SpecialCounter : Counter {};

// A request that counts itself on the program's Counter and answers with a Pong.
struct Ping : qvIPC::Command {
    Ping() = default;
    explicit Ping(std::string t) : text(std::move(t)) {}
    // The constructor the reader uses before calling read.
    explicit Ping(qvIO::ReadInterface&) {}
    void read(qvIO::ReadContext& in) { text = in.readString(); }
    void write(qvIO::WriteContext& out) const { out.writeString(text); }
    void doPerform(qvIPC::Responder& responder) override;
    std::string text;
};

struct Pong : qvIPC::Command {
    Pong() = default;
    explicit Pong(std::string t) : text(std::move(t)) {}
    explicit Pong(qvIO::ReadInterface&) {}
    void read(qvIO::ReadContext& in) { text = in.readString(); }
    void write(qvIO::WriteContext& out) const { out.writeString(text); }
    void doPerform(qvIPC::Responder&) override {}
    std::string text;
};

// Never registered: it cannot be serialized.
struct Stranger : qvIPC::Command {
    void doPerform(qvIPC::Responder&) override {}
};

// Without a Counter service the Ping does nothing and no answer is sent. Otherwise it counts and
// answers "pong:<text>:<name>".
void Ping::doPerform(qvIPC::Responder& responder) {
    Counter* counter = responder.service<Counter>();
    if (counter == nullptr) return;
    ++counter->performed;
    responder.respond(Pong("pong:" + text + ":" + counter->name));
}

// Both sides call this, so every command one side writes is known to the other by the same name.
void registerTestCommands(qvIPC::CommandRegistrar& registrar) {
    registrar.registerCommand<Ping>("com.quenvar.test.Ping");
    registrar.registerCommand<Pong>("com.quenvar.test.Pong");
}

// The serializer passed to responders and serializeToString: a CommandWriter for one command with
// the test commands registered.
bool writeCommand(const qvIPC::Command& command, std::ostream& output) {
    qvIPC::CommandWriter writer(&command);
    writer.registrar.connect(&registerTestCommands);
    return qvIO::write(output, writer);
}

struct ReadResult {
    bool ok;
    std::shared_ptr<qvIPC::Command> command;
};

// Returns the read's result together with the command it yielded, which is null when the document
// held none.
ReadResult readCommand(const std::string& text, const qvIPC::CommandRegistration& registration = registerTestCommands) {
    qvIPC::CommandReader reader;
    reader.registrar.connect(registration);
    std::istringstream input(text);
    const bool ok = qvIO::read(input, reader);
    return {ok, reader.command()};
}

// Keeps sent and broadcast texts instead of putting them on a link.
class RecordingResponder : public qvIPC::Responder {
public:
    using Responder::Responder;
    void send(const std::string& text) override { sent.push_back(text); }
    void broadcast(const std::string& text) override { broadcasts.push_back(text); }
    std::vector<std::string> sent;
    std::vector<std::string> broadcasts;
};

TEST(CommandTest, CommandSurvivesWriterAndReader) {
    // The text carries a quote and a newline, which must survive serialization.
    const std::string text = qvIPC::serializeToString(&writeCommand, Ping("hello \"world\"\n"));
    ASSERT_FALSE(text.empty());
    const ReadResult read = readCommand(text);
    EXPECT_TRUE(read.ok);
    const auto ping = std::dynamic_pointer_cast<Ping>(read.command);
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->text, "hello \"world\"\n");
}

TEST(CommandTest, ReaderKeepsNothingFromDocumentsWithoutACommand) {
    struct Case {
        const char* name;
        std::string text;
        qvIPC::CommandRegistration registration;
    };
    std::ostringstream empty;
    // Writing with a null command succeeds and gives a document that holds no message.
    qvIPC::CommandWriter nothing(nullptr);
    nothing.registrar.connect(&registerTestCommands);
    ASSERT_TRUE(qvIO::write(empty, nothing));
    const std::string ping = qvIPC::serializeToString(&writeCommand, Ping("x"));
    const Case cases[] = {
        {"document without a message", empty.str(), registerTestCommands},
        {"empty text", "", registerTestCommands},
        {"not a document", "{{{ \"unterminated", registerTestCommands},
        {"type not registered here", ping, [](qvIPC::CommandRegistrar& r) { r.registerCommand<Pong>("com.quenvar.test.Pong"); }},
        {"type registered but not as a command",
         ping, [](qvIPC::CommandRegistrar& r) { r.registry.registerType<Ping>("com.quenvar.test.Ping"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the command is checked; the read's own result is left free here.
        EXPECT_EQ(readCommand(c.text, c.registration).command, nullptr);
    }
}

// SpecialCounter is listed first but is not returned for Counter, and of the two Counters the
// first one listed wins.
TEST(CommandTest, FirstListedServiceOfTheExactTypeWins) {
    SpecialCounter special;
    Counter first{"first"};
    Counter second{"second"};
    RecordingResponder responder(&writeCommand);
    responder.addService(special);
    responder.addService(first);
    responder.addService(second);
    EXPECT_EQ(responder.service<Counter>(), &first);
    EXPECT_EQ(responder.service<SpecialCounter>(), &special);
    EXPECT_EQ(responder.service<std::string>(), nullptr);

    // doPerform is called directly, with no link involved.
    Ping("p").doPerform(responder);
    EXPECT_EQ(first.performed, 1);
    EXPECT_EQ(second.performed, 0);
    ASSERT_EQ(responder.sent.size(), 1u);
    // The sent text is a full command document that readCommand can read.
    const auto pong = std::dynamic_pointer_cast<Pong>(readCommand(responder.sent[0]).command);
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->text, "pong:p:first");
}

// When the serializer fails (Stranger is not registered) or throws, respond still sends, with
// empty text; the thrown message is logged as an error.
TEST(CommandTest, AnswerThatCannotBeWrittenGoesOutEmpty) {
    qvTEST::LogCapture log;
    RecordingResponder unregistered(&writeCommand);
    unregistered.respond(Stranger());
    EXPECT_EQ(unregistered.sent, std::vector<std::string>{""});

    RecordingResponder throwing([](const qvIPC::Command&, std::ostream&) -> bool { throw std::runtime_error("disk on fire"); });
    throwing.respond(Pong("x"));
    EXPECT_EQ(throwing.sent, std::vector<std::string>{""});
    EXPECT_TRUE(log.contains("ERROR", "ipc", "disk on fire"));
}

// The client's dispatch, end to end: the service sends a framed Ping, the client reads it,
// performs it with its services and answers through the message client.
TEST(CommandTest, RequestFromTheServiceIsPerformedAndAnsweredOverTheLink) {
    // Runs the client's io; connection and message callbacks run there.
    IoThread io;
    qvIPC::MessageClient client(io.io());
    Counter counter{"client"};
    EventLog events;
    client.connected().connect([&] { events.add("connected"); });
    client.messageReceived().connect([&](const std::string& text) {
        std::shared_ptr<qvIPC::Command> command = readCommand(text).command;
        if (!command) return;
        // A responder is built for each message, bound to the client, with the counter as its only
        // service.
        qvIPC::MessageClientResponder responder(client, &writeCommand);
        responder.addService(counter);
        command->doPerform(responder);
        responder.broadcast("after");
        events.add("performed");
    });
    Socket listener = listenLoopback();
    client.connect(listener.localPort());
    Socket service = acceptOne(listener);
    // Waiting for "connected" ensures the frame goes to an established session.
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});

    service.writeAll(frame(qvIPC::serializeToString(&writeCommand, Ping("are you there"))));
    std::string answer, broadcast;
    // The answer comes first and then the broadcast, matching the order in the handler.
    ASSERT_TRUE(readFrame(service, answer));
    ASSERT_TRUE(readFrame(service, broadcast));
    const auto pong = std::dynamic_pointer_cast<Pong>(readCommand(answer).command);
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->text, "pong:are you there:client");
    EXPECT_EQ(broadcast, "after");
    // "performed" is added after the broadcast, so it is awaited rather than read at once.
    EXPECT_EQ(events.waitFor(2).back(), "performed");
    EXPECT_EQ(counter.performed, 1);
    io.runOnIo([] {});
}

}  // namespace
