/*
 * Builds VPN accounts from plain strings and turns account-model objects into plain documents and
 * back, so tests can compare saved and restored data as text. documentOf runs qvIO::write with a
 * local Writer that registers the account types and writes the single given object. Objects runs
 * qvIO::read and records each object read, with its name, in reading order. kOneAccountList is a
 * complete document for a container holding one account.
 */
#pragma once
// Writing and reading account-model objects as plain documents, for the account tests.
#include "qvACCTypes.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvIOInterfaces.h"
#include "qvIOMessageRegistry.h"
#include "qvIOReader.h"
#include "qvIOSerialization.h"
#include "qvIOWriter.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvACCTest {

// With the defaults, only the subscriber id is filled in. A device is always set, built from the
// device id and password even when both are empty.
inline qvACC::VPN::Account account(const std::string& id, const std::string& region = "", const std::string& token = "",
                                   const std::string& deviceID = "", const std::string& password = "") {
    qvACC::VPN::Account a;
    a.setSubscriberID(qvACC::SubscriberID(id));
    a.setRegionCountryCode(qvACC::RegionCountryCode(region));
    a.setAPIToken(qvACC::APIToken(token));
    a.setDevice(qvACC::Device(qvACC::DeviceID(deviceID), qvACC::Password(password)));
    return a;
}

// The plain document of one account-model object (registered by qvACC::registerTypes).
template <class T>
std::string documentOf(const T& object) {
    // writeObjects dereferences out, which only createWriteInterface sets, so the write must
    // create the interface before it writes objects.
    struct Writer : qvIO::Writer {
        const T* object;
        std::unique_ptr<qvIO::BaseWriteInterface> out;
        void registerTypes(qvIO::MessageRegistry& registry) override { qvACC::registerTypes(registry); }
        void createWriteInterface(qvIO::WriteInterfaceList& list, qvIO::MessageRegistry& registry,
                                  qvIO::WriteContext& context) override {
            out = std::make_unique<qvIO::BaseWriteInterface>(context, registry, list);
        }
        void writeObjects(qvIO::WriteInterfaceList&) override { out->registry().write(*object, *out); }
    } writer;
    writer.object = &object;
    std::ostringstream text;
    // A failed write returns "<failed>" rather than partial text.
    return qvIO::write(text, writer) ? text.str() : "<failed>";
}

// Every object of a plain document, or false.
struct Objects : qvIO::Reader {
    std::vector<std::string> names;
    std::vector<qvIO::ReadObject> objects;
    void registerTypes(qvIO::MessageRegistry& registry) override {
        qvACC::registerTypes(registry);
        // names and objects grow in step, one entry per object, in reading order. The lambda holds
        // this, so the Objects must outlive any read that uses the registry.
        registry.objectRead.connect([this](const std::string& name, const qvIO::ReadObject& object) {
            names.push_back(name);
            objects.push_back(object);
        });
    }
    // Returns what qvIO::read returns; the entries gathered up to a failure stay in names and
    // objects.
    bool read(const std::string& document) {
        std::istringstream input(document);
        return qvIO::read(input, *this);
    }
};

// The worked example: one account, empty token and device, subscriber id 1001, region de.
const char* const kOneAccountList =
    "msg com.quenvar.account.vpn.account_container\n{\n\"\" 1\nsub\n{\n\"\" 1\n\"\" 1001\n"
    "sub\n{\n"
    "sub\n{\nsub\n{\n\"\" \"\"\n}\n}\n"
    "sub\n{\nsub\n{\nsub\n{\n\"\" \"\"\n}\n}\nsub\n{\nsub\n{\n\"\" \"\"\n}\n}\n}\n"
    "sub\n{\nsub\n{\n\"\" 1001\n}\n}\n"
    "sub\n{\nsub\n{\n\"\" de\n}\n}\n"
    "}\n}\n}\n";

}  // namespace qvACCTest
