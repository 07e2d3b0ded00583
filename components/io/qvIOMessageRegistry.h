#pragma once
// The type names of one read or write pass and how to make, read and write an object of each.
// qvIO::read and qvIO::write create a registry per call and hand it to the caller's Reader or
// Writer, which registers exactly the types it exchanges; nothing carries over between passes.
// Used by the pass's thread only; objectRead is raised on it, once per object, in document order.
//
// A registered type T provides, unless other functions are given to registerType:
//     explicit T(qvIO::ReadInterface&);          // the factory: an empty object
//     void read(qvIO::ReadContext&);             // mirror of write
//     void write(qvIO::WriteContext&) const;     // the content of its object node
//
// Objects read are handed over with ownership (qvIO::ReadObject); what no slot keeps is freed.
#include "qvIOInterfaces.h"
#include "qvIOMessage.h"
#include "qvIOReadContext.h"
#include "qvIOReadObject.h"
#include "qvIOWriteContext.h"

#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace qvIO {

class MessageRegistry {
public:
    class ObjectSerializer {
    public:
        ObjectSerializer(const char* name, ReadInterface* readInterface, MessageRegistry* registry)
            : name_(name), readInterface_(readInterface), registry_(registry) {}
        virtual ~ObjectSerializer() = default;
        ObjectSerializer(const ObjectSerializer&) = delete;
        ObjectSerializer& operator=(const ObjectSerializer&) = delete;

        // Reads one object (its object node) from the read interface's context.
        virtual ReadObject readObject() = 0;
        // Writes the object (pointing to its most-derived type) as a top-level message.
        virtual void writeObject(const void* object, BaseWriteInterface& writeInterface) = 0;

        const char* name() const { return name_; }
        // readObject, then objectRead with this serializer's name and the object.
        void readAndAnnounce();

    protected:
        ReadInterface* readInterface() const { return readInterface_; }

    private:
        const char* name_;
        ReadInterface* readInterface_;
        MessageRegistry* registry_;
    };

    template <class T, class Base = T>
    class TypedObjectSerializer : public ObjectSerializer {
    public:
        using Factory = std::unique_ptr<T> (*)(ReadInterface&);
        using ReadFunction = void (*)(T&, ReadInterface&);
        using WriteFunction = void (*)(const T&, BaseWriteInterface&);

        TypedObjectSerializer(const char* name, ReadInterface* readInterface, MessageRegistry* registry,
                              Factory factory, ReadFunction read, WriteFunction write)
            : ObjectSerializer(name, readInterface, registry), factory_(factory), read_(read), write_(write) {}

        ReadObject readObject() override {
            ReadInterface* in = readInterface();
            if (!in) return {};
            std::shared_ptr<T> object(factory_(*in));
            in->context().beginSubObject();
            read_(*object, *in);
            in->context().endSubObject();
            in->context().registerObject(object.get());
            return ReadObject::make<T, Base>(std::move(object));
        }

        void writeObject(const void* object, BaseWriteInterface& out) override {
            WriteContext& context = out.context();
            context.beginMessage(name(), object);
            context.beginSubObject();
            write_(*static_cast<const T*>(object), out);
            context.endSubObject();
            context.endMessage();
        }

    private:
        Factory factory_;
        ReadFunction read_;
        WriteFunction write_;
    };

    MessageRegistry() = default;
    MessageRegistry(const MessageRegistry&) = delete;
    MessageRegistry& operator=(const MessageRegistry&) = delete;

    // Raised once for every top-level object read, with the type name of its message.
    boost::signals2::signal<void(const std::string& typeName, const ReadObject& object)> objectRead;

    // Registers T under the name (a literal that outlives the registry). A second registration
    // of the name or the type replaces the first for lookups. Base, when given, is the class
    // as which readers may also take the object (ReadObject::as<Base>).
    template <class T, class Base = T>
    void registerType(const char* name) {
        registerType<T, Base>(
            name, [](ReadInterface& in) { return std::make_unique<T>(in); },
            [](T& object, ReadInterface& in) { object.read(in.context()); },
            [](const T& object, BaseWriteInterface& out) { object.write(out.context()); });
    }

    template <class T, class Base = T>
    void registerType(const char* name, typename TypedObjectSerializer<T, Base>::Factory factory,
                      typename TypedObjectSerializer<T, Base>::ReadFunction read,
                      typename TypedObjectSerializer<T, Base>::WriteFunction write) {
        static_assert(std::is_base_of<Base, T>::value, "Base must be a base class of T");
        enter(name, typeid(T),
              std::make_shared<TypedObjectSerializer<T, Base>>(name, readInterface_, this, factory, read, write));
    }

    // The name registered for a type; empty when it is not registered.
    std::string typeName(const std::type_info& type) const;
    template <class T>
    std::string typeName() const {
        return typeName(typeid(T));
    }
    // The message of a name; empty when the name is not registered.
    std::shared_ptr<Message> messageFor(const std::string& name) const;
    // The serializer registered for exactly this type; empty when there is none.
    std::shared_ptr<ObjectSerializer> serializerFor(const std::type_info& type) const;

    // Writes the object as a message through the serializer of its dynamic type. An object of
    // an unregistered type fails the pass (state 2) and writes nothing; returns false then.
    bool write(const void* mostDerived, const std::type_info& dynamicType, BaseWriteInterface& out);
    template <class T>
    bool write(const T& object, BaseWriteInterface& out) {
        return write(mostDerivedAddress(object), typeid(object), out);
    }

    ReadInterface* readInterface() const { return readInterface_; }
    // Set by qvIO::read before the Reader registers its types (serializers copy it).
    void setReadInterface(ReadInterface* readInterface) { readInterface_ = readInterface; }

private:
    template <class T>
    static const void* mostDerivedAddress(const T& object) {
        if constexpr (std::is_polymorphic<T>::value)
            return dynamic_cast<const void*>(&object);
        else
            return &object;
    }
    void enter(const char* name, const std::type_info& type, std::shared_ptr<ObjectSerializer> serializer);

    std::map<std::string, std::shared_ptr<Message>> messagesByName_;
    std::map<std::type_index, std::shared_ptr<Message>> messagesByType_;
    std::map<std::shared_ptr<Message>, std::shared_ptr<ObjectSerializer>> serializers_;
    ReadInterface* readInterface_ = nullptr;
};

}  // namespace qvIO
