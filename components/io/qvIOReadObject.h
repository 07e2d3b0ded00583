#pragma once
// An object that a read pass has made from a document, as MessageRegistry::objectRead hands it
// to the reader's slots. It owns the object through a shared pointer: a slot that wants the
// object keeps the pointer that `as` returns; an object that no slot keeps is destroyed when
// the announcement is over, so a peer that sends many messages in one document leaks nothing.
//
//     registry.objectRead.connect([this](const std::string& name, const qvIO::ReadObject& o) {
//         if (auto container = o.as<qvACC::VPN::AccountsContainer>()) result_ = container;
//     });
//
// `as<U>` answers the object when U is exactly its registered type, or the base class named at
// registration (MessageRegistry::registerType<T, Base>); otherwise an empty pointer.
#include <memory>
#include <typeinfo>

namespace qvIO {

class ReadObject {
public:
    ReadObject() = default;

    template <class T, class Base = T>
    static ReadObject make(std::shared_ptr<T> object) {
        ReadObject result;
        result.type_ = &typeid(T);
        result.baseType_ = &typeid(Base);
        result.base_ = std::static_pointer_cast<Base>(object);
        result.object_ = std::move(object);
        return result;
    }

    explicit operator bool() const { return static_cast<bool>(object_); }
    // The registered type of the object (typeid(void) when empty).
    const std::type_info& type() const { return type_ ? *type_ : typeid(void); }
    // The untyped address of the object, for identity only.
    const void* address() const { return object_.get(); }

    template <class U>
    std::shared_ptr<U> as() const {
        if (!object_) return {};
        if (*type_ == typeid(U)) return std::static_pointer_cast<U>(object_);
        if (*baseType_ == typeid(U)) return std::static_pointer_cast<U>(base_);
        return {};
    }

private:
    std::shared_ptr<void> object_;  // points to the object as its registered type
    std::shared_ptr<void> base_;    // the same object, pointer adjusted to the base class
    const std::type_info* type_ = nullptr;
    const std::type_info* baseType_ = nullptr;
};

}  // namespace qvIO
