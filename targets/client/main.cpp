// QuenvarVPN: the client program. For now it opens the main window's form.
#include <QApplication>
#include <QWidget>

#include "ui_qvUIMainMenu.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    Ui_qvUIMainMenu form;
    form.setupUi(&window);
    window.setWindowTitle("Quenvar VPN");
    window.show();
    return application.exec();
}
