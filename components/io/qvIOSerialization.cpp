/*
 * Runs one read or write pass. Each call builds a property-tree context, a registry and a
 * reference map on its own stack, wires them together, then hands control to the caller's Reader
 * or Writer. The passphrase overloads wrap the plain passes: they decrypt the whole input before
 * reading, or encrypt the finished text after writing.
 */
#include "qvIOSerialization.h"

#include "qvCORLog.h"
#include "qvIOInterfaces.h"
#include "qvIOMessageRegistry.h"
#include "qvIOPropertyTreeContext.h"
#include "qvIOReader.h"
#include "qvIOReferenceMap.h"
#include "qvIOStreamCipher.h"
#include "qvIOWriter.h"

#include <iterator>
#include <sstream>

namespace qvIO {

bool read(std::istream& input, Reader& reader) {
    if (!input.good()) return false;
    WriteInterfaceList interfaces;
    std::unique_ptr<ReadContext> context = makePropertyTreeReadContext(input);
    MessageRegistry registry;
    context->setRegistry(&registry);
    ReadInterface readInterface(*context, registry, interfaces);
    registry.setReadInterface(&readInterface);
    ReferenceMap references;
    context->setReferenceMap(&references);

    // The reader's types and slots must be in place before readDocument, because objects reach
    // objectRead while the document is parsed.
    reader.registerTypes(registry);
    reader.beginReading(readInterface);
    context->readDocument();
    return context->good();
}

bool write(std::ostream& output, Writer& writer) {
    if (!output.good()) return false;
    WriteInterfaceList interfaces;
    std::unique_ptr<WriteContext> context = makePropertyTreeWriteContext(output);
    MessageRegistry registry;
    ReferenceMap references;
    context->setRegistry(&registry);
    context->setReferenceMap(&references);

    // beginDocument comes before the writer runs; endDocument, which sends the text to the stream,
    // comes only after every object is written.
    context->beginDocument();
    writer.registerTypes(registry);
    writer.createWriteInterface(interfaces, registry, *context);
    writer.writeObjects(interfaces);
    context->endDocument();
    return context->good();
}

bool read(std::istream& input, Reader& reader, const std::string& passphrase) {
    if (passphrase.empty()) return read(input, reader);
    if (!input.good()) return false;
    // The size is found by seeking, so the input must be seekable; an empty input is refused
    // before any decryption.
    input.seekg(0, std::ios::end);
    const std::streamoff size = input.tellg();
    input.seekg(0, std::ios::beg);
    if (size <= 0 || !input.good()) return false;
    const std::string cipher{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    std::optional<std::string> plain = decrypt(passphrase, cipher);
    if (!plain) {
        QV_LOG_WARN(kLog, "Document refused: it does not decrypt (wrong passphrase or damaged data)");
        return false;
    }
    // The document is text: it ends at its first NUL byte.
    const std::string::size_type end = plain->find('\0');
    std::istringstream text(end == std::string::npos ? *plain : plain->substr(0, end));
    return read(text, reader);
}

bool write(std::ostream& output, Writer& writer, const std::string& passphrase) {
    if (passphrase.empty()) return write(output, writer);
    std::ostringstream text;
    // The plain text is built in memory, so a failed write or encryption leaves the output
    // untouched.
    if (!write(text, writer)) return false;
    std::optional<std::string> cipher = encrypt(passphrase, text.str());
    if (!cipher) return false;
    output.write(cipher->data(), static_cast<std::streamsize>(cipher->size()));
    return output.good();
}

}  // namespace qvIO
