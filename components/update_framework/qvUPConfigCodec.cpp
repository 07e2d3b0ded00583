/*
 * Registers the update record as a qvIO message type and turns one record into a document and
 * back. encodeConfig runs a writer that adds one write interface and writes the record through the
 * registry. decodeConfig runs a reader whose objectRead handler keeps each decoded object of the
 * record's type. writeConfig and readConfig must walk the same sequence of sub-objects, extensions
 * and values, because the reader takes values in the order the writer put them.
 */
#include "qvUPConfigCodec.h"

#include <sstream>
#include <string>

#include "qvIOMessageRegistry.h"
#include "qvIOReader.h"
#include "qvIOSerialization.h"
#include "qvIOWriter.h"

namespace qvUP {

const char kConfigTypeName[] = "com.quenvar.update.Config";

namespace {

class ConfigWriteInterface : public qvIO::BaseWriteInterface {
public:
    using qvIO::BaseWriteInterface::BaseWriteInterface;
};

// The registry builds an empty record and readConfig fills what it reads, so fields absent from a
// stored document keep Config's defaults.
std::unique_ptr<Config> makeConfig(qvIO::ReadInterface&) { return std::make_unique<Config>(); }

void writeConfig(const Config& config, qvIO::BaseWriteInterface& out) {
    qvIO::WriteContext& context = out.context();
    context.beginSubObject();
    context.writeString(config.currentVersion());
    context.writeString(config.newVersion());
    context.writeString(priorityName(config.priority()));
    // Channel and reason sit in an extension so that readConfig can tell through inExtension
    // whether a stored record carries them.
    context.beginExtension();
    context.writeString(config.channel());
    context.writeString(reasonName(config.reason()));
    context.endSubObject();

    context.beginSubObject();
    context.writeString(config.url());
    context.writeString(hashFunctionName(config.hashFunction()));
    context.writeString(config.hashValue());
    context.writeString(fileFormatName(config.fileFormat()));
    context.endSubObject();

    context.beginSubObject();
    context.writeDouble(static_cast<double>(config.fileSize()));
    context.writeDouble(static_cast<double>(config.downloadTotalSize()));
    context.writeDouble(static_cast<double>(config.downloadedSize()));
    context.endSubObject();

    context.beginExtension();
    context.writeBool(config.hasNewVersion());
}

void readConfig(Config& config, qvIO::ReadInterface& in) {
    qvIO::ReadContext& context = in.context();
    context.beginSubObject();
    config.setCurrentVersion(context.readString());
    config.setNewVersion(context.readString());
    config.setPriority(parsePriority(context.readString()));
    context.beginExtension();
    if (context.inExtension()) {
        config.setChannel(context.readString());
        config.setReason(parseReason(context.readString()));
    }
    context.endSubObject();

    context.beginSubObject();
    config.setUrl(context.readString());
    // The hash function name is read in its own statement because the evaluation order of a call's
    // arguments is unspecified; inside a single setHash call the two reads could swap.
    const Config::HashFunction function = parseHashFunction(context.readString());
    config.setHash(function, context.readString());
    config.setFileFormat(parseFileFormat(context.readString()));
    context.endSubObject();

    context.beginSubObject();
    // setFileSize sets all three sizes, so it must come first; the next two calls then overwrite
    // the total and downloaded sizes with their stored values.
    config.setFileSize(low32Bits(context.readDouble(), false));
    // The value is already a whole 32-bit number, so the rounding up inside setDownloadTotalSize
    // leaves it unchanged.
    config.setDownloadTotalSize(static_cast<double>(low32Bits(context.readDouble(), false)));
    config.setDownloadedSize(low32Bits(context.readDouble(), false));
    context.endSubObject();

    context.beginExtension();
    config.setHasNewVersion(context.inExtension() ? context.readBool() : false);
}

void registerConfig(qvIO::MessageRegistry& registry) {
    registry.registerType<Config>(kConfigTypeName, &makeConfig, &readConfig, &writeConfig);
}

class WriterImpl : public qvIO::Writer {
public:
    explicit WriterImpl(const Config& config) : config_(config) {}

    void registerTypes(qvIO::MessageRegistry& registry) override { registerConfig(registry); }
    void createWriteInterface(qvIO::WriteInterfaceList& interfaces, qvIO::MessageRegistry& registry,
                              qvIO::WriteContext& context) override {
        interface_ = std::make_unique<ConfigWriteInterface>(context, registry, interfaces);
        interfaces.emplace_back(typeid(ConfigWriteInterface), interface_.get());
    }
    void writeObjects(qvIO::WriteInterfaceList&) override { interface_->registry().write(config_, *interface_); }

private:
    // This is a reference, so the record must outlive the writer; encodeConfig keeps both on its
    // stack.
    const Config& config_;
    std::unique_ptr<ConfigWriteInterface> interface_;
};

class ReaderImpl : public qvIO::Reader {
public:
    void registerTypes(qvIO::MessageRegistry& registry) override {
        registerConfig(registry);
        typeName_ = registry.typeName<Config>();
        // The handler captures this, so the reader must outlive every objectRead raised through
        // this connection; decodeConfig keeps it alive across qvIO::read.
        registry.objectRead.connect([this](const std::string& name, const qvIO::ReadObject& object) {
            if (name == typeName_) config = object.as<Config>();
        });
    }

    std::shared_ptr<Config> config;

private:
    std::string typeName_;
};

}  // namespace

bool encodeConfig(const Config& config, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::ostringstream document;
    WriterImpl writer(config);
    bool written = false;
    try {
        written = qvIO::write(document, writer);
    } catch (const std::exception&) {
        written = false;  // a failing stream; the record is simply not encoded
    }
    if (!written) return false;
    const std::string text = document.str();
    bytes.assign(text.begin(), text.end());
    return true;
}

bool decodeConfig(const std::vector<uint8_t>& bytes, std::shared_ptr<Config>& config) {
    std::istringstream document(std::string(bytes.begin(), bytes.end()));
    ReaderImpl reader;
    const bool read = qvIO::read(document, reader);
    // config is set from the reader whatever the read's result, so a caller checks both the result
    // and the pointer, as Datafile::readConfig does.
    config = reader.config;
    return read;
}

}  // namespace qvUP
