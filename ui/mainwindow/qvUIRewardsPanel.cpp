/*
 * Keeps the free plan's reward list and detail pages in step with the account's rewards. Each
 * fetch is stamped by its AccountRequest with ask(). The pool-thread handler checks the request,
 * copies the answer and posts it to the GUI thread. There, take() decides whether the answer is
 * still the newest for the signed-in account before it goes into AccountState. drawRewards
 * rebuilds the list from AccountState::rewards and rewrites the texts of the unfinished rewards'
 * pages, and a click is routed on the code stored in the row's status tip. The two social rewards
 * open a web page and report completion without waiting for the answer.
 */
#include "qvUIRewardsPanel.h"

#include <QBrush>
#include <QIcon>
#include <QLabel>
#include <QListWidgetItem>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrlQuery>

#include "qvACCReferralLink.h"
#include "qvACCReward.h"
#include "qvACCRewardComplete.h"
#include "qvACCSubscriberRewardsRequest.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIAccountLinks.h"
#include "qvUIAccountSession.h"
#include "qvUIExternalLinks.h"
#include "qvUIFontFit.h"
#include "qvUIMainMenu.h"
#include "qvUIServerText.h"
#include "qvUIWindowTasks.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const QColor kCompletedText(193, 193, 193);
const QColor kOpenText(119, 119, 119);
const char kTwitterAccount[] = "QuenvarInc";

// The reward's list picture: its own, else one of the two generic ones (by the code's length).
QPixmap rewardPixmap(const std::string& code, bool completed) {
    // Resource names are ":/" + code + "_grey" for a completed reward or "_blue" otherwise, so an
    // open reward with code "x" first looks for ":/x_blue".
    const QString suffix = completed ? "_grey" : "_blue";
    QPixmap pixmap(":/" + QString::fromStdString(code) + suffix);
    // With no picture of its own, an odd-length code takes generic_reward1 and an even-length one
    // generic_reward2: a 5-character open code gives ":/generic_reward1_blue".
    if (pixmap.isNull()) pixmap = QPixmap(QString(":/generic_reward%1%2").arg(code.size() % 2 == 1 ? 1 : 2).arg(suffix));
    return pixmap;
}

QListWidgetItem* rewardItem(const qvACC::Reward& reward) {
    const QPixmap pixmap = rewardPixmap(reward.code, reward.completed);
    QIcon icon(pixmap);
    // The same picture when disabled: the style must not grey a finished reward a second time.
    icon.addPixmap(pixmap, QIcon::Disabled, QIcon::On);
    icon.addPixmap(pixmap, QIcon::Disabled, QIcon::Off);
    auto* item = new QListWidgetItem;
    item->setIcon(icon);
    item->setText(QString::fromStdString(reward.menuTitle));
    item->setForeground(QBrush(reward.completed ? kCompletedText : kOpenText));
    // Completed rows get no flags at all, which is what the click handler tests to ignore them;
    // their colour comes from the explicit foreground above.
    item->setFlags(reward.completed ? Qt::NoItemFlags : Qt::ItemIsEnabled);
    // The status tip carries the reward code back to the click handler; apart from the row index
    // it is the only link from a row to its reward.
    item->setStatusTip(QString::fromStdString(reward.code));
    return item;
}

// Null both for codes missing from the map and for codes mapped to null, so callers skip rewards
// without a detail page either way.
QLabel* labelOf(const std::map<std::string, QLabel*>& labels, const std::string& code) {
    const auto found = labels.find(code);
    return found != labels.end() ? found->second : nullptr;
}

}  // namespace

// Each AccountRequest gets the call that issues its own request again, so a re-ask repeats exactly
// the same fetch.
RewardsPanel::RewardsPanel(const WindowPage& page)
    : m_page(page), m_rewards(page.session, [this] { updateRewardsCall(); }),
      m_referral(page.session, [this] { updateReferralLinkCall(); }) {
    Ui_qvUIMainMenu& ui = page.ui;
    // The three codes mapped to null have no detail-page label whose text the server's answer
    // rewrites.
    m_rewardTitleLabels = {
        {qvACC::kRewardReferringSubscriber, ui.free_reward_love_title},
        {qvACC::kRewardAddDevice, ui.free_reward_add_device_v3_title},
        {qvACC::kRewardUseFor5Days, ui.free_reward_use_title},
        {qvACC::kRewardDifferentRegion, ui.free_reward_region_title},
        {qvACC::kRewardTwitterFollow, nullptr},
        {qvACC::kRewardConfirmedSubscriber, ui.free_reward_email_title},
        {qvACC::kRewardLoveQuenvar, nullptr},
        {qvACC::kRewardFacebookLike, nullptr},
    };
    m_rewardDescriptionLabels = {
        {qvACC::kRewardReferringSubscriber, ui.free_reward_love_description},
        {qvACC::kRewardAddDevice, ui.free_reward_add_device_v3_description},
        {qvACC::kRewardUseFor5Days, ui.free_reward_use_description},
        {qvACC::kRewardDifferentRegion, ui.free_reward_region_description},
        {qvACC::kRewardTwitterFollow, nullptr},
        {qvACC::kRewardConfirmedSubscriber, ui.free_reward_email_description},
        {qvACC::kRewardLoveQuenvar, nullptr},
        {qvACC::kRewardFacebookLike, nullptr},
    };
    ui.free_reward_list->setIconSize(QSize(28, 28));
    ui.free_reward_intro_status->hide();  // until a rewards request fails
    connect(ui.free_reward_list, &QListWidget::itemClicked, this, &RewardsPanel::on_free_reward_list_itemClicked);
    connect(ui.free_reward_twitter_follow, &QPushButton::clicked, this,
            &RewardsPanel::on_free_reward_twitter_follow_clicked);
    // Both the end and the start of a session clear the panel, so a new account never sees the
    // previous one's list.
    connect(&page.session, &AccountSession::ended, this, &RewardsPanel::forget);
    connect(&page.session, &AccountSession::began, this, &RewardsPanel::forget);
}

RewardsPanel::~RewardsPanel() = default;

void RewardsPanel::update() {
    QV_LOG_INFO(kLog, "Calling Rewards API...");
    showFailed(false);  // said again if this request fails too
    updateRewardsCall();
    updateReferralLinkCall();
}

void RewardsPanel::updateRewardsCall() {
    // The stamp is taken on the GUI thread before the request starts and travels with both
    // lambdas, so the answer can be matched to it later.
    const AccountRequest::Asked asked = m_rewards.ask();
    m_page.tasks.start(std::make_shared<qvACC::SubscriberRewardsRequest>(m_page.account.apiToken()),
                       [this, asked](qvACC::SubscriberRewardsRequest& request) {
                           // Runs on the pool thread: the window's error check and the cancel test
                           // happen here, and only plain values plus the reply cross to the GUI
                           // thread.
                           const bool failed = m_page.window.checkForRequestErrors(request.networkCode(), request.request());
                           const bool cancelled = failed && AccountRequest::wasCancelled(request.networkCode());
                           const qvACC::SubscriberRewardsRequest reply = request;  // shares the finished request
                           m_page.tasks.post([this, reply, asked, failed, cancelled] {
                               // A cancelled request is handed to m_rewards.cancelled(); it
                               // neither marks the panel failed nor replaces the list.
                               if (cancelled) return m_rewards.cancelled(asked);
                               updateRewardsHelper(reply, asked, failed);
                           });
                       });
}

void RewardsPanel::updateRewardsHelper(const qvACC::SubscriberRewardsRequest& reply,
                                       const AccountRequest::Asked& asked, bool failed) {
    if (failed) {  // the list drawn stays
        // Only the newest request may report failure; if a later one was asked, its own outcome
        // decides the status line.
        if (!m_rewards.superseded(asked)) showFailed(true);
        return;
    }
    QV_LOG_INFO(kLog, "Rewards API Successful.");
    // A later request's answer is drawn already, or this one was asked for another account.
    if (!m_rewards.take(asked)) {
        QV_LOG_DEBUG(kLog, "Rewards: the answer to an earlier request is dropped.");
        return;
    }
    // A success clears any failure line left by an earlier request before the new list is stored
    // and drawn.
    showFailed(false);
    m_page.session.state().rewards = reply;
    drawRewards();
}

void RewardsPanel::updateReferralLinkCall() {
    const AccountRequest::Asked asked = m_referral.ask();
    m_page.tasks.start(std::make_shared<qvACC::ReferralLink>(m_page.account.apiToken(), m_page.account.device()),
                       [this, asked](qvACC::ReferralLink& request) { onReferralLinkComplete(request, asked); });
}

void RewardsPanel::onReferralLinkComplete(qvACC::ReferralLink& request, const AccountRequest::Asked& asked) {
    // Unlike the rewards, a failed referral request shows nothing; only a cancellation is posted
    // back, to m_referral.
    if (m_page.window.checkForRequestErrors(request.networkCode(), request.request())) {
        if (AccountRequest::wasCancelled(request.networkCode())) {
            m_page.tasks.post([this, asked] { m_referral.cancelled(asked); });
        }
        return;
    }
    const qvACC::ReferralLink reply = request;
    m_page.tasks.post([this, reply, asked] {
        // Dropped when a later referral request was asked or the account changed; otherwise the
        // link and e-mail template replace the stored ones.
        if (!m_referral.take(asked)) return;
        AccountState& state = m_page.session.state();
        state.referralLink = reply.referralLink();
        state.referralEmailTemplate = reply.referralEmailTemplate();
    });
}

// What the panel drew of the account goes with it; the next account's panel starts on its list.
void RewardsPanel::forget() {
    m_page.ui.free_reward_list->clear();
    m_page.ui.free_reward_stackedWidget->setCurrentWidget(m_page.ui.free_reward_intro_page);
    showFailed(false);
}

void RewardsPanel::showFailed(bool failed) {
    QLabel* status = m_page.ui.free_reward_intro_status;
    status->setText(failed ? WindowPage::tr("Your rewards could not be loaded. Please try again later.") : QString());
    status->setVisible(failed);
}

void RewardsPanel::drawRewards() {
    QV_LOG_INFO(kLog, "Updating Rewards UI");
    Ui_qvUIMainMenu& ui = m_page.ui;
    const qvACC::SubscriberRewardsRequest rewards = m_page.session.state().rewards;
    // Rows are appended in list order, so row i is element i of the list drawn;
    // on_free_reward_generic_clicked relies on this.
    ui.free_reward_list->clear();
    bool confirmed = false;
    for (const qvACC::Reward& reward : rewards.rewards()) {
        // confirmed ends up as the completed flag of the last confirmed-subscriber reward in the
        // list, and stays false when there is none.
        if (reward.code == qvACC::kRewardConfirmedSubscriber) confirmed = reward.completed;
        ui.free_reward_list->insertItem(ui.free_reward_list->count(), rewardItem(reward));
    }
    for (const qvACC::Reward& reward : rewards.rewards()) {
        if (reward.completed) continue;  // a finished reward's page keeps its texts
        // The server's texts: a title is its label's whole text, a description replaces rich
        // text.
        if (QLabel* title = labelOf(m_rewardTitleLabels, reward.code)) {
            showPlainText(title, QString::fromStdString(reward.rewardTitle));
            // The title's style-sheet font is scaled by the factor labelFitFactor computes for the
            // label with its new text.
            scaleStyleSheetFont(title, labelFitFactor(title));
        }
        if (QLabel* description = labelOf(m_rewardDescriptionLabels, reward.code)) {
            showEscapedText(description, QString::fromStdString(reward.rewardDescription));
            description->updateGeometry();
            // Only the referring-subscriber description is frozen at the size hint of its new
            // text.
            if (reward.code == qvACC::kRewardReferringSubscriber) description->setFixedSize(description->sizeHint());
        }
    }
    // The three scrolled detail pages let their areas resize the contents after the texts changed.
    for (QScrollArea* area : {ui.free_reward_love_scrollArea, ui.free_reward_add_device_v3_scrollArea,
                              ui.free_reward_email_scrollArea}) {
        area->setWidgetResizable(true);
    }
    // An unconfirmed subscriber gets the resend button on the add-device page, a confirmed one the
    // e-mail button; exactly one of the two shows.
    ui.free_reward_add_device_v3_resend->setVisible(!confirmed);
    ui.free_reward_add_device_v3_email->setVisible(confirmed);
    ui.free_reward_love_facebook->show();
    // Every way onto the add-device page writes the subscriber's address into its description: a
    // draw while the page shows keeps it there.
    if (ui.free_reward_add_device_v3->isVisible()) m_page.window.updateSubscriberEmailText();
}

void RewardsPanel::on_free_reward_list_itemClicked(QListWidgetItem* item) {
    if (item == nullptr || item->flags() == Qt::NoItemFlags) return;  // a finished reward
    Ui_qvUIMainMenu& ui = m_page.ui;
    const std::string code = item->statusTip().toUtf8().toStdString();
    QStackedWidget* pages = ui.free_reward_stackedWidget;
    if (code == qvACC::kRewardReferringSubscriber) {
        pages->setCurrentWidget(ui.free_reward_love);
    } else if (code == qvACC::kRewardAddDevice) {
        // The address is written before the page shows, matching the draw-time refresh at the end
        // of drawRewards.
        m_page.window.updateSubscriberEmailText();
        pages->setCurrentWidget(ui.free_reward_add_device_v3);
    } else if (code == qvACC::kRewardUseFor5Days) {
        pages->setCurrentWidget(ui.free_reward_use);
    } else if (code == qvACC::kRewardConfirmedSubscriber) {
        pages->setCurrentWidget(ui.free_reward_email);
    } else if (code == qvACC::kRewardDifferentRegion) {
        pages->setCurrentWidget(ui.free_reward_region);
    } else if (code == qvACC::kRewardTwitterFollow) {
        on_free_reward_twitter_follow_clicked();
    } else if (code == qvACC::kRewardFacebookLike) {
        on_free_reward_facebook_like_clicked();
    } else {
        // Any other code gets the generic page, found by row, which is list element row at the
        // last draw.
        on_free_reward_generic_clicked(ui.free_reward_list->row(item));
    }
}

void RewardsPanel::on_free_reward_generic_clicked(int rewardIndex) {
    const auto& list = m_page.session.state().rewards.rewards();
    if (rewardIndex < 0 || static_cast<size_t>(rewardIndex) >= list.size()) return;  // drawn from an older list
    const qvACC::Reward& reward = list[static_cast<size_t>(rewardIndex)];
    showPlainText(m_page.ui.free_reward_generic_title, QString::fromStdString(reward.rewardTitle));
    showEscapedText(m_page.ui.free_reward_generic_description, QString::fromStdString(reward.rewardDescription));
    m_page.ui.free_reward_stackedWidget->setCurrentWidget(m_page.ui.free_reward_generic);
}

void RewardsPanel::on_free_reward_twitter_follow_clicked() {
    // The follow link goes to the Twitter host from the settings, with the account name as the
    // screen_name query item.
    QUrl follow = AccountLinks::httpsAddress(qvCOR::setting(qvCOR::Setting::TwitterHost), "/intent/follow");
    QUrlQuery query;
    query.addQueryItem("screen_name", kTwitterAccount);
    follow.setQuery(query);
    openExternal(follow);
    // Reported as done as soon as the page is opened.
    reportRewardDone(qvACC::kRewardTwitterFollow);
}

void RewardsPanel::on_free_reward_facebook_like_clicked() {
    // The page path is "/" plus the page name from the settings, on the Facebook web host from the
    // settings.
    const QString page = "/" + QString::fromStdString(qvCOR::setting(qvCOR::Setting::MakerFacebookPage));
    openExternal(AccountLinks::httpsAddress(qvCOR::setting(qvCOR::Setting::FacebookWebHost), page));
    reportRewardDone(qvACC::kRewardFacebookLike);
}

// The answer is not looked at: the next rewards fetch shows whether the reward counted.
void RewardsPanel::reportRewardDone(const char* code) {
    m_page.tasks.start(std::make_shared<qvACC::RewardComplete>(m_page.account.apiToken(), code),
                       [](qvACC::RewardComplete&) {});
}

}  // namespace qvUI
