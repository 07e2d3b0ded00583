// Endpoints in documents, as the VPN commands carry them: one "sub" node per endpoint.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvIOInterfaces.h"
#include "qvIOMessageRegistry.h"
#include "qvIOReader.h"
#include "qvIOSerialization.h"
#include "qvIOWriter.h"
#include "qvNETEndpoint.h"

namespace {

using qvNET::Endpoint;
using qvNET::IPv4Address;

// A message holding a count and that many endpoints, the way the start command holds them.
struct EndpointList {
    // The ReadInterface constructor takes nothing from the interface; all content arrives through
    // read.
    EndpointList() = default;
    explicit EndpointList(qvIO::ReadInterface&) {}
    void write(qvIO::WriteContext& out) const {
        // The count goes first so the reader knows how many endpoint nodes follow.
        out.writeInt(static_cast<int>(endpoints.size()));
        for (const Endpoint& endpoint : endpoints) qvNET::writeEndpoint(out, endpoint);
    }
    void read(qvIO::ReadContext& in) {
        const int count = in.readInt();
        // The loop stops once the context fails, but an endpoint read in the failing step is still
        // appended. good then records whether the whole read succeeded.
        for (int i = 0; i < count && in.good(); ++i) endpoints.push_back(*qvNET::readEndpoint(in));
        good = in.good();
    }
    std::vector<Endpoint> endpoints;
    bool good = false;
};

// This name ties the writer's and reader's registrations together and appears after "msg" in the
// document.
constexpr char kTypeName[] = "t.endpoints";

class ListWriter : public qvIO::Writer {
public:
    // Only a reference to the list is kept, so the list must outlive the writer, as it does in
    // documentOf.
    explicit ListWriter(const EndpointList& list) : list_(list) {}
    void registerTypes(qvIO::MessageRegistry& registry) override { registry.registerType<EndpointList>(kTypeName); }
    void createWriteInterface(qvIO::WriteInterfaceList& list, qvIO::MessageRegistry& registry,
                              qvIO::WriteContext& context) override {
        // The interface is owned here, and only its raw pointer goes into the list under the
        // BaseWriteInterface type. writeObjects dereferences it, so this must run first.
        interface_ = std::make_unique<qvIO::BaseWriteInterface>(context, registry, list);
        list.emplace_back(typeid(qvIO::BaseWriteInterface), interface_.get());
    }
    void writeObjects(qvIO::WriteInterfaceList&) override { interface_->registry().write(list_, *interface_); }

private:
    const EndpointList& list_;
    std::unique_ptr<qvIO::BaseWriteInterface> interface_;
};

class ListReader : public qvIO::Reader {
public:
    void registerTypes(qvIO::MessageRegistry& registry) override {
        registry.registerType<EndpointList>(kTypeName);
        // Each EndpointList read replaces result, so with several messages the last one wins;
        // result stays null if none was read.
        registry.objectRead.connect([this](const std::string&, const qvIO::ReadObject& object) {
            if (auto list = object.as<EndpointList>()) result = list;
        });
    }
    std::shared_ptr<EndpointList> result;
};

std::string documentOf(const std::vector<Endpoint>& endpoints) {
    EndpointList list;
    list.endpoints = endpoints;
    ListWriter writer(list);
    std::ostringstream text;
    // A failed write yields "<failed>", which matches no expected document, so the failure shows
    // up in the comparison.
    return qvIO::write(text, writer) ? text.str() : "<failed>";
}

std::shared_ptr<EndpointList> readDocument(const std::string& document) {
    ListReader reader;
    std::istringstream input(document);
    qvIO::read(input, reader);
    return reader.result;
}

// The message around a body of endpoint nodes.
std::string message(const std::string& body) { return "msg t.endpoints\n{\n\"\" 1\nsub\n{\n" + body + "}\n}\n"; }

// One endpoint node as the INFO writer spells it (an empty node is `sub ""`); ext empty
// means no extension node at all.
std::string endpointNode(const std::string& family, const std::string& address, const std::string& port,
                         const std::string& ext) {
    return "sub\n{\nsub\n{\n\"\" " + family + "\nsub\n{\n\"\" " + address + "\n}\nsub \"\"\n}\n\"\" " + port +
           "\n" + (ext.empty() ? "" : "ext\n{\n\"\" " + ext + "\n}\n") + "}\n";
}

TEST(EndpointDocument, GoldenText) {
    const std::string expected =
        message("\"\" 2\n" + endpointNode("0", "2130706433", "443", "6") + endpointNode("0", "3232235777", "1194", "17"));
    EXPECT_EQ(documentOf({Endpoint(qvNET::kIPv4LoopbackAddress, 443, Endpoint::kProtocolTCP),
                          Endpoint(IPv4Address(192, 168, 1, 1), 1194, Endpoint::kProtocolUDP)}),
              expected);
}

// The list holds edge values: an all-ones address, a default endpoint, a negative port and
// protocol 99. All must come back equal and in order, and the last check shows that a default
// endpoint also reads back with family 0.
TEST(EndpointDocument, RoundTripKeepsEveryEndpointInOrder) {
    const std::vector<Endpoint> endpoints = {Endpoint(IPv4Address(10, 0, 0, 1), 443, Endpoint::kProtocolTCP),
                                             Endpoint(IPv4Address(255, 255, 255, 255), 65535, Endpoint::kProtocolUDP),
                                             Endpoint(), Endpoint(IPv4Address(1, 2, 3, 4), -7, 99)};
    const auto list = readDocument(documentOf(endpoints));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->good);
    EXPECT_EQ(list->endpoints, endpoints);
    for (const Endpoint& endpoint : list->endpoints) EXPECT_EQ(endpoint.address().family(), 0);
}

TEST(EndpointDocument, AnEndpointWithoutExtensionIsTCP) {
    const auto list = readDocument(message("\"\" 2\n" + endpointNode("0", "167772161", "1194", "") +
                                           endpointNode("0", "167772162", "1194", "17")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->endpoints.size(), 2u);
    EXPECT_EQ(list->endpoints[0], Endpoint(IPv4Address(10, 0, 0, 1), 1194, Endpoint::kProtocolTCP));
    EXPECT_EQ(list->endpoints[1], Endpoint(IPv4Address(10, 0, 0, 2), 1194, Endpoint::kProtocolUDP));
}

TEST(EndpointDocument, OtherFamiliesComeOnlyFromDocumentsAndCompareByTheirRule) {
    // Families other than 0 are written into the document by hand here.
    const auto list = readDocument(message("\"\" 3\n" + endpointNode("1", "1", "1", "6") +
                                           endpointNode("1", "2", "1", "6") + endpointNode("5", "1", "1", "6")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->endpoints.size(), 3u);
    EXPECT_EQ(list->endpoints[0].address().family(), 1);
    EXPECT_EQ(list->endpoints[0], list->endpoints[1]);  // family 1: bytes do not count
    EXPECT_NE(list->endpoints[2], list->endpoints[2]);  // unknown family: never equal
}

TEST(EndpointDocument, AnUnreadableValueFailsTheReadAndReadsZero) {
    // The port text does not parse, so the read context fails and good ends false, yet the
    // endpoint is still appended with port 0.
    const auto list = readDocument(message("\"\" 1\n" + endpointNode("0", "167772161", "not-a-port", "17")));
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->good);
    ASSERT_EQ(list->endpoints.size(), 1u);
    EXPECT_EQ(list->endpoints[0].port(), 0);
}

}  // namespace
