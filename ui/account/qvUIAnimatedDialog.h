#pragma once
// qvUI::AnimatedDialog: a QDialog that fades its window opacity in and out and, when a fade-out
// ends, runs one pending action (accept, done with a result, or hide). The base of the sign-in
// and account-creation dialogs.
//
//   not shown --showAnimated--> shown          (opacity 0 -> 1 over 350 ms)
//   shown     --hideAnimated--> not shown      (opacity 1 -> 0, then hide)
//   acceptAnimated, doneAnimated and execAnimated leave the shown flag as it is, so a dialog
//   closed through them and shown again with showAnimated stays hidden until hideAnimated ran.
//
// A fade always starts from its fixed start value, and stopping a running fade raises no
// "finished()": a fade-in started during a fade-out drops the fade-out's pending action.
// GUI thread only: the animation advances on its event loop and runs the action there.
#include <QDialog>
#include <QPropertyAnimation>

#include <cstdint>
#include <functional>

namespace qvUI {

class AnimatedDialog : public QDialog {
    Q_OBJECT
public:
    explicit AnimatedDialog(QWidget* parent = nullptr);
    ~AnimatedDialog() override;

    static constexpr int kFadeMs = 350;

public slots:
    void acceptAnimated();
    void doneAnimated(int result);
    int execAnimated();
    void showAnimated();
    void hideAnimated();
    void onAnimationFinished();

private:
    void startFade(bool runPending, bool fadeOut);

    QPropertyAnimation m_animation;
    std::function<void()> m_pendingAction;
    int32_t m_doneResult = 0;
    bool m_runPendingOnFinish = false;
    bool m_shown = false;
};

}  // namespace qvUI
