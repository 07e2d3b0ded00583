#pragma once
// qvUI::MenuOnScreen: keeps a menu that is shown within the available area of its screen when
// its entries change.
//
// Qt places a menu within the screen when it opens, from the entries it has then. A menu whose
// entries change while it shows (the region menu asks for its list as it opens and gets the
// list, or the notice that it could not be loaded, afterwards) only takes its new size where it
// stands: a wider menu that opened near the right edge runs off the screen, its text cut. Once
// the menu has taken its new size it is moved, no further than needed, back within the area.
//
// keep() installs it on a menu, which owns it; GUI thread only.
#include <QObject>

class QMenu;

namespace qvUI {

class MenuOnScreen : public QObject {
    Q_OBJECT
public:
    static void keep(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MenuOnScreen(QMenu* menu);
    // Moves a shown menu, no further than needed, within its screen's available area.
    static void placeWithinScreen(QMenu* menu);
};

}  // namespace qvUI
