#pragma once
// qvUI::DeferredPictures: the page-sized pictures of a window's hidden pages (their backgrounds)
// decoded when their label is first painted, not when the window is built. The form names such a
// picture in the label's "deferredPixmap" property in place of its pixmap (see the main window's
// form description); install() finds those labels under a widget and gives each its pixmap just
// before its first paint, on screen or in QWidget::render / grab, so every label paints the
// picture it would have had from the start. A label never painted never decodes its picture.
//
// Ownership: install() makes one watcher, a child of the given widget, that filters the labels'
// events until each has its picture. GUI thread only.
#include <QObject>

class QWidget;

namespace qvUI {

class DeferredPictures : public QObject {
    Q_OBJECT
public:
    // The label property naming the picture (a resource path).
    static constexpr const char* kProperty = "deferredPixmap";

    // Watches every QLabel under `root` (root included) that names a deferred picture; returns
    // how many.
    static int install(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DeferredPictures(QObject* parent) : QObject(parent) {}
};

}  // namespace qvUI
