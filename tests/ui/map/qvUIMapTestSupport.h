#pragma once
// What the map tests and the map benchmark share: a QApplication for the run, the program's
// AppInfo pointing its resource folder at a chosen folder (the build tree holds the two tile
// databases), and the fills the two map looks are drawn with (resources/map/render-world.sh).
#include <QApplication>
#include <QColor>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "qvAIAppInfo.h"

namespace qvUITest {

inline void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "qvUIMapTest";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);  // lives for the whole run, as in the program
    }
}

// The build tree: the program's resource folder while it runs from build/bin.
inline std::string buildTree() {
    const char* dir = std::getenv("QV_TEST_BINARY_DIR");
    return dir != nullptr ? dir : QV_MAP_TEST_BINARY_DIR;
}

// Makes the process-wide AppInfo (once) and points its resource folder at folder.
inline void useResourceFolder(const std::string& folder) {
    static qvAI::AppInfo info("client", "QuenvarVPN", "3.13.41");
    info.setPath(qvAI::kApplicationResourcePath, folder);
    qvAI::AppInfo::setInstance(&info);
}

struct MapLook {
    QRgb land;
    QRgb ocean;
};
inline constexpr MapLook kOnLook = {0xff9ed0ec, 0xffdeeef8};   // connected, zoom 3
inline constexpr MapLook kOffLook = {0xffcecece, 0xffeaeaea};  // not connected, zoom 5

inline int colourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

}  // namespace qvUITest
