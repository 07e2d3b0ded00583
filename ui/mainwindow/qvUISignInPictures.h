#pragma once
// The pictures behind the fields of the main window's sign-in and account-creation pages: the
// field's frame in blue, or in red once an attempt found the field wrong. The account dialogs turn
// them red and back; the window turns them all back with the rest of an attempt when an account
// signs in or out.
namespace qvUI {
namespace SignInPage {
inline constexpr char kEmailBlue[] = ":/email-blue.png";
inline constexpr char kEmailRed[] = ":/email-red.png";
inline constexpr char kLockBlue[] = ":/blue-lock.png";
inline constexpr char kLockRed[] = ":/red-lock.png";
}  // namespace SignInPage
}  // namespace qvUI
