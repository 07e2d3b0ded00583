#pragma once
// qvUI::RewardsPanel: the free plan's rewards panel: the account's rewards and referral link
// fetched from the web API, the reward list and the detail pages' texts drawn from them, the
// click on a reward, and the two social rewards (Twitter follow, Facebook like) reported as done.
//
// The reward list is the account's (AccountState::rewards), replaced only by a successful answer,
// and drawn by drawRewards: at once by whoever shows the panel, and again when the answer of that
// visit's request arrives, so a visit shows its own answer, not the one before. Of overlapping
// requests (the tab, the tray, a sign-in) the newest answer is taken, of the account signed in;
// a request a change of the connection cancelled is asked again once the connection has settled
// (qvUIAccountRequest.h). A failure of the newest request (no answer, an HTTP error, an answer
// that cannot be read, an API error) keeps the list drawn and says above it that the rewards could
// not be loaded, until the next request. The referral link and its e-mail are the account's too
// (AccountState::referralLink), for the sharing page. A sign-out takes both away with the
// account's state: the list is emptied and the panel starts on its first page.
//
// Row i of free_reward_list shows element i of the list as it was at the last draw, so a click on
// a row that the list no longer has does nothing.
//
// Owned by the main window; GUI thread, but the completion handlers of the requests run on the
// pool thread, check the request there and post what they store to the GUI thread. The two
// completion reports run on the pool too; nothing waits for them.
#include <QObject>

#include <map>
#include <string>

#include "qvUIAccountRequest.h"
#include "qvUIWindowPage.h"

class QLabel;
class QListWidgetItem;

namespace qvACC {
class ReferralLink;
class SubscriberRewardsRequest;
}  // namespace qvACC

namespace qvUI {

class RewardsPanel : public QObject {
    Q_OBJECT
public:
    explicit RewardsPanel(const WindowPage& page);
    ~RewardsPanel() override;

    // Asks for the rewards and the referral link.
    void update();
    void drawRewards();

    // Reward code -> the label of that reward's detail page showing its title / description
    // (null for rewards without a detail page of their own).
    const std::map<std::string, QLabel*>& rewardTitleLabels() const { return m_rewardTitleLabels; }
    const std::map<std::string, QLabel*>& rewardDescriptionLabels() const { return m_rewardDescriptionLabels; }

public slots:
    void on_free_reward_list_itemClicked(QListWidgetItem* item);
    void on_free_reward_twitter_follow_clicked();
    void on_free_reward_facebook_like_clicked();
    void on_free_reward_generic_clicked(int rewardIndex);

private:
    void updateRewardsCall();
    void updateReferralLinkCall();
    // The rewards' answer (GUI thread), with the outcome of the request's check on the pool.
    void updateRewardsHelper(const qvACC::SubscriberRewardsRequest& reply, const AccountRequest::Asked& asked,
                             bool failed);
    // The referral link's request finished (pool thread): its link and e-mail posted to the state.
    void onReferralLinkComplete(qvACC::ReferralLink& request, const AccountRequest::Asked& asked);
    void showFailed(bool failed);
    void reportRewardDone(const char* code);
    void forget();

    WindowPage m_page;
    AccountRequest m_rewards;
    AccountRequest m_referral;
    std::map<std::string, QLabel*> m_rewardTitleLabels;
    std::map<std::string, QLabel*> m_rewardDescriptionLabels;
};

}  // namespace qvUI
