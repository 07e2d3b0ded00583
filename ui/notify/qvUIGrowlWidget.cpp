/*
 * Sets up the plain pop-up's form, starts it on the blue picture, and hides the pointer arrow,
 * lifting the picture 18 px into the arrow's band. The header, details and picture can be changed
 * afterwards.
 */
#include "qvUIGrowlWidget.h"

#include "ui_qvUIGrowlWidget.h"

namespace qvUI {

GrowlWidget::GrowlWidget(QWidget* parent) : QWidget(parent), ui(new Ui::GrowlWidget) {
    ui->setupUi(this);
    ui->m_headerLabel->setAttribute(Qt::WA_NoSystemBackground);
    ui->m_detailsLabel->setAttribute(Qt::WA_NoSystemBackground);
    setImage(":/notification-blue.png");
    // The plain pop-up has no pointer: the picture moves up over the arrow's band.
    ui->m_topArrow->hide();
    ui->m_container->move(ui->m_container->x(), ui->m_container->y() - 18);
}

GrowlWidget::~GrowlWidget() { delete ui; }

void GrowlWidget::setHeader(const QString& text) { ui->m_headerLabel->setText(text); }

void GrowlWidget::setDetails(const QString& text) { ui->m_detailsLabel->setText(text); }

void GrowlWidget::setImage(const QString& path) {
    // Replaces any style sheet the form gave the container, and repaint() draws the new picture at
    // once rather than on a later event-loop pass.
    ui->m_container->setStyleSheet("background-image:url(" + path + "); background-repeat: no-repeat;");
    repaint();
}

}  // namespace qvUI
