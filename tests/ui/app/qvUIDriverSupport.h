#pragma once
// What the client programs of the application's tests share: one printed event a line, and the
// application's loop run to its end within a time-out.
#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <string>

#include "qvUIApplication.h"

namespace qvUITest {

inline void print(const std::string& line) { std::cout << line << std::endl; }

// Runs the loop (after 30 s: prints "timeout" and ends it with 3); prints "exit <code>" and
// returns the code.
inline int execToEnd(qvUI::Application& application) {
    QTimer::singleShot(30000, qApp, [] {
        print("timeout");
        QCoreApplication::exit(3);
    });
    const int code = application.exec();
    print("exit " + std::to_string(code));
    return code;
}

}  // namespace qvUITest
