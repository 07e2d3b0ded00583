#pragma once
// qvUI::AboutController: shows the about box. Built by its caller (the menu controller) for one
// call; showAboutDialog builds a new qvUI::AboutDialog, runs it modally (the caller blocks while
// other GUI events go on) and destroys it. GUI thread only.
#include <QObject>

#include <memory>

namespace qvUI {

class AboutController : public QObject {
    Q_OBJECT
public:
    AboutController();
    ~AboutController() override;

    void showAboutDialog();

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
