/*
 * Builds the action pop-up's content from its form and removes the pointer arrow, shifting the
 * other parts up to close its band. Clicks of the action button are passed on as actionBtnClicked.
 */
#include "qvUIActionGrowlWidget.h"

#include <QPixmap>

#include "ui_qvUIActionGrowlWidget.h"

namespace qvUI {

ActionGrowlWidget::ActionGrowlWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ActionGrowlWidget) {
    ui->setupUi(this);
    // Frameless and kept above other windows whenever this widget is shown as a window of its own.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ui->m_headerLabel->setAttribute(Qt::WA_NoSystemBackground);
    ui->m_detailsLabel->setAttribute(Qt::WA_NoSystemBackground);
    // Without the pointer its 15 px band goes away: everything moves up.
    ui->m_topArrow->hide();
    // Every listed widget moves by the same 15 px, so they keep their places relative to each
    // other; a widget added to the form but not to this list would stay where it is.
    for (QWidget* widget : {static_cast<QWidget*>(ui->m_background), static_cast<QWidget*>(ui->m_container),
                            static_cast<QWidget*>(ui->m_headerLabel), static_cast<QWidget*>(ui->m_detailsLabel),
                            static_cast<QWidget*>(ui->m_actionButton)}) {
        widget->move(widget->x(), widget->y() - 15);
    }
}

ActionGrowlWidget::~ActionGrowlWidget() { delete ui; }

void ActionGrowlWidget::setHeader(const QString& text) { ui->m_headerLabel->setText(text); }

void ActionGrowlWidget::setDetails(const QString& text) { ui->m_detailsLabel->setText(text); }

void ActionGrowlWidget::setImage(const QString& path) {
    // A path that does not load gives a null pixmap, so the picture area shows nothing.
    ui->m_container->setPixmap(QPixmap(path));
    ui->m_container->repaint();
}

void ActionGrowlWidget::setButtonText(const QString& text) { ui->m_actionButton->setText(text); }

// Connected by name through the form's setupUi, so renaming the button in the form stops this slot
// being called.
void ActionGrowlWidget::on_m_actionButton_clicked() { emit actionBtnClicked(); }

}  // namespace qvUI
