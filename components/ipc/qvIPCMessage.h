#pragma once
// qvIPC::Message: a short named message exchanged with a child process over its pipes
// (see qvIPCPipeIOController.h for the frames).
//
// Text form: the name, then for each argument "|" and the argument:
//
//     "progress|42|"  <->  name "progress", arguments {"42", ""}
//
// There is no escaping: an argument holding "|" comes back as two arguments. The exit
// message, "com.quenvar.__exit__" with no arguments, ends an exchange.
#include <string>
#include <vector>

namespace qvIPC {

class Message {
public:
    Message() = default;
    explicit Message(std::string name, std::vector<std::string> arguments = {});

    const std::string& name() const { return name_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

    std::string toString() const;
    // Splits at every "|", keeping empty fields: the first field is the name.
    static Message fromString(const std::string& text);

    // The one exit message of the program.
    static const Message& exitMessage();

    bool operator==(const Message& other) const {
        return name_ == other.name_ && arguments_ == other.arguments_;
    }
    bool operator!=(const Message& other) const { return !(*this == other); }

private:
    std::string name_;
    std::vector<std::string> arguments_;
};

}  // namespace qvIPC
