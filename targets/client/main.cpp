// QuenvarVPN: the client program. For now it loads the user's language and opens the main
// window's form.
#include <QApplication>
#include <QTranslator>
#include <QWidget>

#include "qvUILanguage.h"
#include "ui_qvUIMainMenu.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    Ui_qvUIMainMenu form;
    form.setupUi(&window);
    QTranslator translator;
    qvUI::installLanguage(translator, qvUI::startupLanguage());
    form.retranslateUi(&window);
    window.setWindowTitle("Quenvar VPN");
    window.show();
    return application.exec();
}
