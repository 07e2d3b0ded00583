/*
 * Fades the dialog's windowOpacity in and out with one reused animation: every fade-out stores an
 * action in m_pendingAction (accept, done or hide), which onAnimationFinished runs once the
 * animation ends, while fade-ins run nothing; m_shown keeps showAnimated and hideAnimated from
 * repeating.
 */
#include "qvUIAnimatedDialog.h"

#include <QEasingCurve>

namespace qvUI {

AnimatedDialog::AnimatedDialog(QWidget* parent) : QDialog(parent), m_animation(this, "windowOpacity") {
    m_animation.setParent(nullptr);  // a member object: never deleted by Qt's object tree
    connect(&m_animation, &QAbstractAnimation::finished, this, &AnimatedDialog::onAnimationFinished);
}

AnimatedDialog::~AnimatedDialog() {
    m_pendingAction = nullptr;
    m_animation.stop();
}

void AnimatedDialog::acceptAnimated() {
    m_pendingAction = [this] { accept(); };
    startFade(true, true);
}

void AnimatedDialog::doneAnimated(int result) {
    m_doneResult = result;
    // The result is stored in a member because the action runs only after the fade; a later
    // doneAnimated before the fade ends replaces both.
    m_pendingAction = [this] { QDialog::done(m_doneResult); };
    startFade(true, true);
}

int AnimatedDialog::execAnimated() {
    startFade(false, false);
    return QDialog::exec();
}

void AnimatedDialog::showAnimated() {
    if (m_shown) return;
    m_shown = true;
    // Starts transparent so the window does not flash at full opacity before the fade-in begins.
    setWindowOpacity(0.0);
    show();
    startFade(false, false);
}

void AnimatedDialog::hideAnimated() {
    if (!m_shown) return;
    m_shown = false;
    m_pendingAction = [this] { QWidget::hide(); };
    startFade(true, true);
}

void AnimatedDialog::onAnimationFinished() {
    if (m_runPendingOnFinish && m_pendingAction) m_pendingAction();
}

void AnimatedDialog::startFade(bool runPending, bool fadeOut) {
    m_runPendingOnFinish = runPending;
    m_animation.stop();  // raises no finished()
    m_animation.setTargetObject(this);
    m_animation.setDuration(kFadeMs);
    // Booleans on purpose: the animation converts them to the opacity's real type at start.
    m_animation.setStartValue(QVariant(fadeOut));
    m_animation.setEndValue(QVariant(!fadeOut));
    m_animation.setEasingCurve(QEasingCurve::InOutCirc);
    m_animation.start(QAbstractAnimation::KeepWhenStopped);
}

}  // namespace qvUI
