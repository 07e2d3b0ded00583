#include "qvUIDeferredPictures.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QVariant>

namespace qvUI {

int DeferredPictures::install(QWidget* root) {
    QList<QLabel*> labels = root->findChildren<QLabel*>();
    if (auto* label = qobject_cast<QLabel*>(root)) labels.prepend(label);
    auto* watcher = new DeferredPictures(root);
    int count = 0;
    for (QLabel* label : labels) {
        if (!label->property(kProperty).isValid()) continue;
        label->installEventFilter(watcher);
        ++count;
    }
    return count;
}

bool DeferredPictures::eventFilter(QObject* watched, QEvent* event) {
    auto* label = event->type() == QEvent::Paint ? qobject_cast<QLabel*>(watched) : nullptr;
    if (label != nullptr) {  // none once a label being destroyed is a plain widget
        const QString path = label->property(kProperty).toString();
        label->removeEventFilter(this);
        label->setProperty(kProperty, QVariant());
        // Set before QLabel paints: this paint already shows it.
        label->setPixmap(QPixmap(path));
    }
    return false;
}

}  // namespace qvUI
