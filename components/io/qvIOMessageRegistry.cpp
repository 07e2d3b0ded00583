/*
 * Keeps a pass's registered types in three maps: name to Message, type to Message, and Message to
 * serializer. A name read from a document thus finds its reader, and an object being written finds
 * its serializer through its dynamic type. enter fills all three maps; write fails the pass for an
 * unregistered type.
 */
#include "qvIOMessageRegistry.h"

#include "qvCORLog.h"

namespace qvIO {

void MessageRegistry::ObjectSerializer::readAndAnnounce() {
    ReadObject object = readObject();
    // An empty ReadObject, as when no read interface was set, is not announced.
    if (object) registry_->objectRead(name_, object);
}

void MessageRegistry::enter(const char* name, const std::type_info& type,
                            std::shared_ptr<ObjectSerializer> serializer) {
    auto message = std::make_shared<Message>();
    message->name = name;
    ObjectSerializer* reader = serializer.get();
    // The reader function holds the serializer alive as long as the message.
    message->reader = [reader, keep = serializer]() { reader->readAndAnnounce(); };
    // A later registration of the same name or type replaces these entries, while the older
    // Message stays in serializers_ under its own pointer.
    messagesByName_[name] = message;
    messagesByType_[std::type_index(type)] = message;
    serializers_[message] = std::move(serializer);
}

std::string MessageRegistry::typeName(const std::type_info& type) const {
    const auto found = messagesByType_.find(std::type_index(type));
    return found == messagesByType_.end() ? std::string() : found->second->name;
}

std::shared_ptr<Message> MessageRegistry::messageFor(const std::string& name) const {
    const auto found = messagesByName_.find(name);
    return found == messagesByName_.end() ? nullptr : found->second;
}

std::shared_ptr<MessageRegistry::ObjectSerializer> MessageRegistry::serializerFor(const std::type_info& type) const {
    const auto message = messagesByType_.find(std::type_index(type));
    if (message == messagesByType_.end()) return nullptr;
    // The lookup goes from type to Message, then from that Message to its serializer.
    const auto serializer = serializers_.find(message->second);
    return serializer == serializers_.end() ? nullptr : serializer->second;
}

bool MessageRegistry::write(const void* mostDerived, const std::type_info& dynamicType, BaseWriteInterface& out) {
    const auto serializer = serializerFor(dynamicType);
    if (!serializer) {
        QV_LOG_ERROR(kLog, "Cannot serialize an object of the unregistered type " << dynamicType.name());
        out.context().setState(Context::kBad);
        return false;
    }
    serializer->writeObject(mostDerived, out);
    // The context's state is returned after writing, so a failure set by the type's write or
    // earlier in the pass also gives false.
    return out.context().good();
}

}  // namespace qvIO
