#pragma once
// qvUI::ActionGrowlWidget: the content of an action pop-up (qvUI::NotificationWidget::
// createAction): header, details, a picture and one action button. The button does nothing by
// itself: the pop-up's creator connects actionBtnClicked() to what it is to do.
// Owned by the pop-up's frame (Qt child); GUI thread only.
#include <QWidget>

namespace Ui {
class ActionGrowlWidget;
}

namespace qvUI {

class ActionGrowlWidget : public QWidget {
    Q_OBJECT
public:
    explicit ActionGrowlWidget(QWidget* parent = nullptr);
    ~ActionGrowlWidget() override;

    void setHeader(const QString& text);
    void setDetails(const QString& text);
    // Loads the picture shown above the header (a file or resource path).
    void setImage(const QString& path);
    void setButtonText(const QString& text);

signals:
    void actionBtnClicked();

private slots:
    void on_m_actionButton_clicked();

private:
    Ui::ActionGrowlWidget* ui;
};

}  // namespace qvUI
