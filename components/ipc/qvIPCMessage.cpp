/*
 * Converts messages to and from their bar-separated text form; fromString undoes toString except
 * where an argument itself holds a bar.
 */
#include "qvIPCMessage.h"

namespace qvIPC {

Message::Message(std::string name, std::vector<std::string> arguments)
    : name_(std::move(name)), arguments_(std::move(arguments)) {}

std::string Message::toString() const {
    std::string text = name_;
    for (const auto& argument : arguments_) {
        text += '|';
        text += argument;
    }
    return text;
}

Message Message::fromString(const std::string& text) {
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    while (true) {
        const auto bar = text.find('|', begin);
        if (bar == std::string::npos) {
            fields.push_back(text.substr(begin));
            break;
        }
        fields.push_back(text.substr(begin, bar - begin));
        begin = bar + 1;
    }
    // The loop always pushes at least one field, so front is safe: "" gives name "" with no
    // arguments, and "a||b" gives "a" with {"", "b"}.
    std::string name = std::move(fields.front());
    fields.erase(fields.begin());
    return Message(std::move(name), std::move(fields));
}

const Message& Message::exitMessage() {
    static const Message exit("com.quenvar.__exit__");
    return exit;
}

}  // namespace qvIPC
