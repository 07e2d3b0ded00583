// The yardstick of the tray start benchmark: the least a Qt program does to show an icon in the
// notification area and one window of the client's size (346 x 457), then it waits to be killed.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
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
