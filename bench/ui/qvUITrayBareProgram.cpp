// The yardstick of the tray start benchmark: the least a Qt program does to show an icon in the
// notification area and one window of the client's size (346 x 457), then it waits to be killed.
// Built twice: qvUITrayBareProgram with Qt's defaults (its first window loads the OpenGL driver
// stack, as every Qt widget program's does by default), and qvUITrayBareRasterProgram
// (QV_BARE_RASTER) with plain raster windows, as the client makes them.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
#ifdef QV_BARE_RASTER
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
#endif
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    QPixmap picture(64, 64);
    picture.fill(QColor("#9aa4ab"));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(346, 457);
    window.show();
    return application.exec();
}
