// The main window's rewards panel, add-device and e-mail flows, account links and sharing, and
// the plan tab bar. Not built yet: the slots exist so the form's buttons and the window's users
// can be wired to them; they do nothing until these flows are built here.
#include <QListWidgetItem>

#include "qvUIMainMenu.h"

namespace qvUI {

// updateRewards and drawRewards sit outside the on_<object>_<signal> naming, so nothing pairs them
// automatically with the form's widgets; they run only when connected or called.
void MainMenu::updateRewards() {}
void MainMenu::drawRewards() {}
void MainMenu::updateSubscriberEmailText() {}
void MainMenu::openAccountLink(const QString&) {}
void MainMenu::openUpgradeLink() {}
void MainMenu::postStatusOnFacebook() {}

// Slots named on_<object>_<signal> are the ones QMetaObject::connectSlotsByName pairs with the
// form's children by object name. Renaming a slot or its widget breaks the pairing without a
// compile error, leaving only a runtime warning.
void MainMenu::on_thirdparty_pushbutton_clicked() {}
void MainMenu::on_free_home_clicked() {}
void MainMenu::on_paid_home_clicked() {}
void MainMenu::on_bandwidth_wait_btn_clicked() {}
void MainMenu::on_bandwidth_upgrade_btn_clicked() {}
void MainMenu::on_signup_btn_clicked() {}
void MainMenu::on_forgot_btn_clicked() {}
void MainMenu::on_free_upgrade_clicked() {}
void MainMenu::on_free_rewards_clicked() {}
void MainMenu::on_free_usage_clicked() {}
void MainMenu::on_paid_adtracker_clicked() {}
void MainMenu::on_upgrade_btn_clicked() {}
void MainMenu::on_over_bandwidth_upgrade_btn_clicked() {}
// The parameter must match the signal: QListWidget::itemClicked passes a QListWidgetItem*, which
// is why that header is included above.
void MainMenu::on_free_reward_list_itemClicked(QListWidgetItem*) {}
void MainMenu::on_free_reward_email_resend_clicked() {}
void MainMenu::on_free_reward_email_update_email_clicked() {}
void MainMenu::on_free_reward_twitter_follow_clicked() {}
void MainMenu::on_free_reward_facebook_like_clicked() {}
void MainMenu::on_free_reward_generic_clicked(int) {}
void MainMenu::on_register_terms_btn_clicked() {}
void MainMenu::on_map_page_adtracker_upgrade_clicked() {}
void MainMenu::on_free_reward_add_device_v3_email_clicked() {}
void MainMenu::on_free_reward_add_device_v3_sms_clicked() {}
void MainMenu::on_free_reward_add_device_v3_update_clicked() {}
// textChanged carries the new text as a QString, taken here by value, which normalises to the same
// signature the auto-connection matches.
void MainMenu::on_free_reward_send_sms_phone_textChanged(QString) {}
void MainMenu::on_free_reward_send_sms_send_clicked() {}
// returnPressed carries no arguments, so this slot takes none.
void MainMenu::on_free_reward_send_sms_phone_returnPressed() {}
void MainMenu::on_free_reward_update_email_address_textChanged(QString) {}
void MainMenu::on_free_reward_update_email_ok_clicked() {}
void MainMenu::on_free_reward_update_email_address_returnPressed() {}
void MainMenu::on_free_reward_update_email_confirm_submit_clicked() {}
void MainMenu::on_free_reward_update_email_return_clicked() {}
void MainMenu::on_free_rewards_add_device_v3() {}
void MainMenu::on_free_rewards_update_email() {}
void MainMenu::on_free_reward_love_facebook_clicked() {}
void MainMenu::on_free_reward_love_twitter_clicked() {}
void MainMenu::on_free_reward_love_email_clicked() {}
void MainMenu::on_free_reward_love_copy_and_paste_clicked() {}
void MainMenu::on_free_reward_share_facebook_return_clicked() {}
void MainMenu::on_free_reward_share_facebook_post_clicked() {}
void MainMenu::on_free_reward_add_device_v3_resend_clicked() {}
// The oxbel pair follows the same on_<object>_<signal> form, so the button names in the form must
// match these names exactly.
void MainMenu::on_oxbel_over_bandwidth_upgrade_btn_clicked() {}
void MainMenu::on_oxbel_over_bandwidth_earn_free_data_btn_clicked() {}

}  // namespace qvUI
