#pragma once
// qvUI::GrowlWidget: the content of a plain pop-up (qvUI::NotificationWidget::create): a bold
// header and a details text over a 350 x 80 picture that carries the emblem and the close mark.
// Owned by the pop-up's frame (Qt child); GUI thread only.
#include <QWidget>

namespace Ui {
class GrowlWidget;
}

namespace qvUI {

class GrowlWidget : public QWidget {
    Q_OBJECT
public:
    explicit GrowlWidget(QWidget* parent = nullptr);
    ~GrowlWidget() override;

    void setHeader(const QString& text);
    void setDetails(const QString& text);
    // The picture behind the texts (a resource path such as ":/notification-red.png").
    void setImage(const QString& path);

private:
    Ui::GrowlWidget* ui;
};

}  // namespace qvUI
