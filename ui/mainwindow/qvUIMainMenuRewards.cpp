// The main window's rewards panel: the subscriber's rewards and referral link fetched from the
// web API, the reward list and the detail pages' texts drawn from them, the click on a reward,
// and the two social rewards (Twitter follow, Facebook like) reported as done.
//
// The reward list kept in `rewards` is replaced only by a successful reply, and drawn by
// drawRewards: at once by whoever shows the panel, and again when the answer of that visit's
// request arrives, so a visit shows its own answer, not the one before. An answer older than the
// one the panel holds (requests overlap: the tab, the tray, a sign-in) is dropped. A failure of
// the newest request (no answer, an HTTP error, an answer that cannot be read, an API error) keeps
// the list drawn and says above it that the rewards could not be loaded, until the next request.
// A sign-out forgets the list and drops the answers still out (forgetAccountReplies). Row i of
// free_reward_list shows element i of the list as it was at the last draw, so a click on a row
// that the list no longer has does nothing.
//
// Threads: GUI thread, but the two fetches' completion handlers, which run on the pool thread,
// check the request there and post what they store to the GUI thread. The two completion
// reports run on the pool too; nothing waits for them.
#include <QBrush>
#include <QIcon>
#include <QLabel>
#include <QListWidgetItem>
#include <QPixmap>
#include <QScrollArea>
#include <QUrlQuery>

#include "qvACCReferralLink.h"
#include "qvACCReward.h"
#include "qvACCRewardComplete.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIAccountLinks.h"
#include "qvUIExternalLinks.h"
#include "qvUIFontFit.h"
#include "qvUIMainMenu.h"
#include "qvUIServerText.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const QColor kCompletedText(193, 193, 193);
const QColor kOpenText(119, 119, 119);
const char kTwitterAccount[] = "QuenvarInc";

// The reward's list picture: its own, else one of the two generic ones (by the code's length).
QPixmap rewardPixmap(const std::string& code, bool completed) {
    const QString suffix = completed ? "_grey" : "_blue";
    QPixmap pixmap(":/" + QString::fromStdString(code) + suffix);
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
    item->setFlags(reward.completed ? Qt::NoItemFlags : Qt::ItemIsEnabled);
    item->setStatusTip(QString::fromStdString(reward.code));
    return item;
}

QLabel* labelOf(const std::map<std::string, QLabel*>& labels, const std::string& code) {
    const auto found = labels.find(code);
    return found != labels.end() ? found->second : nullptr;
}

}  // namespace

void MainMenu::updateRewards() {
    QV_LOG_INFO(kLog, "Calling Rewards API...");
    showRewardsFailed(false);  // said again if this request fails too
    updateRewardsCall();
    updateReferralLinkCall();
}

void MainMenu::updateRewardsCall() {
    const unsigned asked = m_rewardsAnswer.ask();
    m_tasks.start(std::make_shared<qvACC::SubscriberRewardsRequest>(m_account->apiToken()),
                [this, asked](qvACC::SubscriberRewardsRequest& request) { updateRewardsHelper(request, asked); });
}

void MainMenu::updateReferralLinkCall() {
    const unsigned asked = m_referralAnswer.ask();
    m_tasks.start(std::make_shared<qvACC::ReferralLink>(m_account->apiToken(), m_account->device()),
                [this, asked](qvACC::ReferralLink& request) { onReferralLinkComplete(request, asked); });
}

void MainMenu::updateRewardsHelper(qvACC::SubscriberRewardsRequest& request, unsigned asked) {
    const bool failed = checkForRequestErrors(request.networkCode(), request.request());
    const qvACC::SubscriberRewardsRequest reply = request;  // shares the finished request
    m_tasks.post([this, reply, asked, failed] {
        if (failed) {  // the list drawn stays
            if (!m_rewardsAnswer.superseded(asked)) showRewardsFailed(true);
            return;
        }
        QV_LOG_INFO(kLog, "Rewards API Successful.");
        // A later request's answer is drawn already, or this one was asked for before a sign-out.
        if (!m_rewardsAnswer.take(asked)) {
            QV_LOG_DEBUG(kLog, "Rewards: the answer to an earlier request is dropped.");
            return;
        }
        showRewardsFailed(false);
        m_rewards = reply;
        drawRewards();
    });
}

void MainMenu::forgetAccountReplies() {
    for (NewestAnswer* answers : {&m_rewardsAnswer, &m_countersAnswer, &m_referralAnswer}) answers->dropOutstanding();
    m_rewards = qvACC::SubscriberRewardsRequest();
    m_featureCounters = qvACC::FeatureCounter();
    m_referralLink.clear();
    m_referralEmailTemplate.clear();
    ui->free_reward_list->clear();
    showRewardsFailed(false);
    forgetUsageShown();
}

void MainMenu::showRewardsFailed(bool failed) {
    QLabel* status = ui->free_reward_intro_status;
    status->setText(failed ? tr("Your rewards could not be loaded. Please try again later.") : QString());
    status->setVisible(failed);
}

void MainMenu::onReferralLinkComplete(qvACC::ReferralLink& request, unsigned asked) {
    if (checkForRequestErrors(request.networkCode(), request.request())) return;
    const qvACC::ReferralLink reply = request;
    m_tasks.post([this, reply, asked] {
        if (!m_referralAnswer.take(asked)) return;
        m_referralLink = reply.referralLink();
        m_referralEmailTemplate = reply.referralEmailTemplate();
    });
}

void MainMenu::drawRewards() {
    QV_LOG_INFO(kLog, "Updating Rewards UI");
    ui->free_reward_list->clear();
    bool confirmed = false;
    for (const qvACC::Reward& reward : m_rewards.rewards()) {
        if (reward.code == qvACC::kRewardConfirmedSubscriber) confirmed = reward.completed;
        ui->free_reward_list->insertItem(ui->free_reward_list->count(), rewardItem(reward));
    }
    for (const qvACC::Reward& reward : m_rewards.rewards()) {
        if (reward.completed) continue;  // a finished reward's page keeps its texts
        // The server's texts: a title is its label's whole text, a description replaces rich
        // text.
        if (QLabel* title = labelOf(m_rewardTitleLabels, reward.code)) {
            showPlainText(title, QString::fromStdString(reward.rewardTitle));
            scaleStyleSheetFont(title, labelFitFactor(title));
        }
        if (QLabel* description = labelOf(m_rewardDescriptionLabels, reward.code)) {
            showEscapedText(description, QString::fromStdString(reward.rewardDescription));
            description->updateGeometry();
            if (reward.code == qvACC::kRewardReferringSubscriber) description->setFixedSize(description->sizeHint());
        }
    }
    for (QScrollArea* area : {ui->free_reward_love_scrollArea, ui->free_reward_add_device_v3_scrollArea,
                              ui->free_reward_email_scrollArea}) {
        area->setWidgetResizable(true);
    }
    ui->free_reward_add_device_v3_resend->setVisible(!confirmed);
    ui->free_reward_add_device_v3_email->setVisible(confirmed);
    ui->free_reward_love_facebook->show();
    // Every way onto the add-device page writes the subscriber's address into its description: a
    // draw while the page shows keeps it there.
    if (ui->free_reward_add_device_v3->isVisible()) updateSubscriberEmailText();
}

void MainMenu::on_free_reward_list_itemClicked(QListWidgetItem* item) {
    if (item == nullptr || item->flags() == Qt::NoItemFlags) return;  // a finished reward
    const std::string code = item->statusTip().toUtf8().toStdString();
    QStackedWidget* pages = ui->free_reward_stackedWidget;
    if (code == qvACC::kRewardReferringSubscriber) {
        pages->setCurrentWidget(ui->free_reward_love);
    } else if (code == qvACC::kRewardAddDevice) {
        updateSubscriberEmailText();
        pages->setCurrentWidget(ui->free_reward_add_device_v3);
    } else if (code == qvACC::kRewardUseFor5Days) {
        pages->setCurrentWidget(ui->free_reward_use);
    } else if (code == qvACC::kRewardConfirmedSubscriber) {
        pages->setCurrentWidget(ui->free_reward_email);
    } else if (code == qvACC::kRewardDifferentRegion) {
        pages->setCurrentWidget(ui->free_reward_region);
    } else if (code == qvACC::kRewardTwitterFollow) {
        on_free_reward_twitter_follow_clicked();
    } else if (code == qvACC::kRewardFacebookLike) {
        on_free_reward_facebook_like_clicked();
    } else {
        on_free_reward_generic_clicked(ui->free_reward_list->row(item));
    }
}

void MainMenu::on_free_reward_generic_clicked(int rewardIndex) {
    const auto& list = m_rewards.rewards();
    if (rewardIndex < 0 || static_cast<size_t>(rewardIndex) >= list.size()) return;  // drawn from an older list
    const qvACC::Reward& reward = list[static_cast<size_t>(rewardIndex)];
    showPlainText(ui->free_reward_generic_title, QString::fromStdString(reward.rewardTitle));
    showEscapedText(ui->free_reward_generic_description, QString::fromStdString(reward.rewardDescription));
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_generic);
}

void MainMenu::on_free_reward_twitter_follow_clicked() {
    QUrl follow = AccountLinks::httpsAddress(qvCOR::setting(qvCOR::Setting::TwitterHost), "/intent/follow");
    QUrlQuery query;
    query.addQueryItem("screen_name", kTwitterAccount);
    follow.setQuery(query);
    openExternal(follow);
    reportRewardDone(qvACC::kRewardTwitterFollow);
}

void MainMenu::on_free_reward_facebook_like_clicked() {
    const QString page = "/" + QString::fromStdString(qvCOR::setting(qvCOR::Setting::MakerFacebookPage));
    openExternal(AccountLinks::httpsAddress(qvCOR::setting(qvCOR::Setting::FacebookWebHost), page));
    reportRewardDone(qvACC::kRewardFacebookLike);
}

// The answer is not looked at: the next rewards fetch shows whether the reward counted.
void MainMenu::reportRewardDone(const char* code) {
    m_tasks.start(std::make_shared<qvACC::RewardComplete>(m_account->apiToken(), code), [](qvACC::RewardComplete&) {});
}

}  // namespace qvUI
