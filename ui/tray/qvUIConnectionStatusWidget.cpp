/*
 * Draws the applet's status panel from one table row per state. setState stores the state; for
 * 0..4 it then sets the status text, fits its font, shows or hides the main button, swaps the
 * background picture and runs or pauses the loading animation. The constructor styles and wires
 * the buttons, then applies the starting state. onButtonClicked uses the stored state to decide
 * whether a main-button press means the state's action (buttonClicked) or closing the window
 * (closeClicked).
 */
#include "qvUIConnectionStatusWidget.h"

#include <QMovie>

#include "qvUIFontFit.h"
#include "ui_qvUIConnectionStatusWidget.h"

namespace qvUI {
namespace {

struct StateLook {
    const char* status;
    const char* button;  // null: the button is hidden (its text stays)
    const char* background;
    bool progress;  // the progress bar shown and running
};

// Indexed by ConnectionStatusWidget::State. The texts are translated in the panel's context.
const StateLook kStates[] = {
    {QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Connected to Quenvar VPN"),
     QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Disconnect"), ":/desktop-connected-bckg.png", false},
    {QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Disconnecting from Quenvar VPN"),
     QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Cancel"), ":/desktop-connecting-bckg.png", true},
    {QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Not connected to Quenvar VPN"),
     QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Connect"), ":/desktop-disconnected-bckg.png", false},
    {QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Connecting to Quenvar VPN"),
     QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Cancel"), ":/desktop-connecting-bckg.png", true},
    {QT_TRANSLATE_NOOP("qvUI::ConnectionStatusWidget", "Cancelling connection..."), nullptr,
     ":/desktop-connecting-bckg.png", true},
};

const char kButtonStyle[] =
    "QPushButton{background:url(:/desktop-connectionscreens-btn.png); border: none;              "
    "background-repeat: no-repeat; margin: 0px; padding: 0px; font: 14pt; color: rgb(255, 255, 255)}"
    "QPushButton:pressed{background:url(:/desktop-connectionscreens-btn-pressed.png); background-repeat: no-repeat;}";
const char kCloseStyle[] =
    "QPushButton{background:url(:/desktop-close-btn.png); border: none;             "
    "background-repeat: no-repeat; margin: 0px; padding: 0px; font: 14pt; color: rgb(255, 255, 255)}";

}  // namespace

ConnectionStatusWidget::ConnectionStatusWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::ConnectionStatusWidget), m_movie(new QMovie(":/loadingbar.gif", "GIF", this)) {
    ui->setupUi(this);
    // The form's own style is kept so that every setState starts from the full-size font. Without
    // it, each call would scale the last scaled style again.
    m_statusStyle = ui->m_statusLabel->styleSheet();
    ui->m_progressLabel->setMovie(m_movie);
    ui->m_closeMacButton->hide();
    ui->m_button->setStyleSheet(kButtonStyle);
    ui->m_button->repaint();
    ui->m_closeWinButton->setStyleSheet(kCloseStyle);
    ui->m_closeMacButton->setStyleSheet(kCloseStyle);
    ui->m_statusLabel->setAttribute(Qt::WA_NoSystemBackground);
    ui->m_progressLabel->setAttribute(Qt::WA_NoSystemBackground);
    // Direct connections: the panel's signals go out inside the button's click, before it returns.
    connect(ui->m_closeWinButton, &QPushButton::clicked, this, &ConnectionStatusWidget::onCloseClicked, Qt::DirectConnection);
    connect(ui->m_closeMacButton, &QPushButton::clicked, this, &ConnectionStatusWidget::onCloseClicked, Qt::DirectConnection);
    connect(ui->m_button, &QPushButton::clicked, this, &ConnectionStatusWidget::onButtonClicked, Qt::DirectConnection);
    // With autoDefault off, Enter in the dialog never presses the main button.
    ui->m_button->setAutoDefault(false);
    ui->m_button->setDefault(false);
    // The panel shows its starting state rather than the form's placeholders.
    setState(m_state);
}

ConnectionStatusWidget::~ConnectionStatusWidget() { delete ui; }

void ConnectionStatusWidget::setState(int state) {
    m_state = state;
    // The value is stored before the range check, so onButtonClicked still sees an out-of-range
    // state.
    if (state < Connected || state > Cancelling) return;
    const StateLook& look = kStates[state];
    // A long status line (a translation, a wider system font) shrinks to fit its line.
    ui->m_statusLabel->setStyleSheet(m_statusStyle);
    // The table's texts were marked with the context "qvUI::ConnectionStatusWidget", which is this
    // class's tr context, so tr finds their translations.
    ui->m_statusLabel->setText(tr(look.status));
    scaleStyleSheetFont(ui->m_statusLabel, labelFitFactor(ui->m_statusLabel));
    if (look.button != nullptr) {
        ui->m_button->setText(tr(look.button));
        ui->m_button->show();
    } else {
        ui->m_button->hide();
    }
    // Every row names a resource picture, which fills %1.
    setStyleSheet(QStringLiteral("background-image:url(%1); background-repeat: no-repeat;").arg(look.background));
    repaint();
    ui->m_progressLabel->setVisible(look.progress);
    // Example: Connected to Connecting pauses, then resumes the same movie from the frame where it
    // stopped. It is started only the first time, when it has never run.
    if (!look.progress) {
        m_movie->setPaused(true);
    } else if (m_movie->state() == QMovie::NotRunning) {
        m_movie->start();
    } else {
        m_movie->setPaused(false);
    }
}

void ConnectionStatusWidget::onButtonClicked() {
    // In Disconnecting (its "Cancel") and Cancelling (button hidden), a press emits closeClicked,
    // which the applet dialog takes as a reject.
    if (m_state == Connected || m_state == Disconnected || m_state == Connecting) {
        emit buttonClicked();
    } else {
        emit closeClicked();
    }
}

void ConnectionStatusWidget::onCloseClicked() { emit closeClicked(); }

}  // namespace qvUI
