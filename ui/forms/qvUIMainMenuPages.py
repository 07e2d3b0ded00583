"""Full-window pages of the main window form: welcome, sign-in, account creation, about, notices."""

from formgen import Fixed, Font, Layout, Raw, Widget
from qvUIMainMenuStyles import (BOLD, INPUT_SHEET, OPEN_SANS, Button, Host, Image, Label, Overlay, Page,
                                label_sheet, page_bg, solid)

DESCRIPTION = label_sheet("font-size: 12px; line-height: 5px !important;")
TITLE = label_sheet("font: bold 13px;")


def welcome_page():
    return Page("welcomePage", sheet=page_bg("welcomePage"), children=[
        Label("welcome_label", (18, 0, 310, 71), "Welcome to Quenvar!", sheet=label_sheet("font-size: 24px;"),
              align="centre"),
        Button("registerButton", (13, 325, 151, 41), "CREATE ACCOUNT", sheet=solid("registerButton", "green", 14),
               auto_default=False),
        Button("loginButton", (182, 325, 151, 41), "SIGN IN", sheet=solid("loginButton", "grey", 14)),
        Label("encryption_title", (90, 63, 251, 24), "Bank-grade encryption", sheet=TITLE, font=BOLD),
        Label("encryption_description", (90, 82, 242, 61),
              "Quenvar uses the same encryption trusted by banks to ensure your data and online identity are secure.",
              sheet=DESCRIPTION, wrap=True),
        Label("region_title", (90, 147, 251, 18), "Region switching", sheet=TITLE, font=BOLD),
        Label("region_description", (90, 160, 241, 81),
              "Are certain websites or services being blocked in your country? Surf the internet you love without "
              "restrictions with Quenvar!", sheet=DESCRIPTION, wrap=True),
        Label("data_title", (90, 236, 251, 16), "Unlimited data", sheet=TITLE, font=BOLD),
        Label("data_description", (90, 251, 241, 61),
              "Upgrade to Marrow VPN and browse to your heart's content. Never worry about data limits again!",
              sheet=DESCRIPTION, wrap=True),
        Host("layoutWidget5", (10, 60, 67, 251), Layout("QVBoxLayout", "verticalLayout", spacing=5,
                                                        margins=(8, 7, 8, 2), items=[
            Image("encryption_image", None, ":/welcome-image1.png"),
            Image("region_image", None, ":/welcome-image2.png"),
            Image("data_image", None, ":/welcome-image3.png"),
        ])),
    ])


def login_page():
    return Page("loginPage", sheet=page_bg("loginPage"), children=[
        Label("signup_label", (7, 14, 333, 61), "Sign in to Quenvar",
              sheet=label_sheet("color: #777777; font-size: 26px;"), align="centre"),
        Widget("QLineEdit", "email_edit", (75, 86, 231, 38), placeholder="Enter your email", sheet=INPUT_SHEET,
               cursor="IBeamCursor", mouse_tracking=True, extra=_frame_and_mask()),
        Widget("QLineEdit", "password_edit", (75, 146, 231, 38), placeholder="Password", sheet=INPUT_SHEET,
               cursor="IBeamCursor", echo="QLineEdit::Password"),
        Image("email_image", (23, 80, 300, 48), ":/email-blue.png"),
        Image("password_image", (23, 140, 300, 48), ":/blue-lock.png"),
        Button("forgot_btn", (160, 190, 181, 32), "Forgot password?",
               sheet="QPushButton { color: #777777; text-align: right; }",
               font=Font(family="Open Sans", size=14, weight=50, bold=False, underline=True), flat=True),
        Button("login_signin_btn", (23, 310, 301, 48), "SIGN IN", sheet=solid("login_signin_btn", "green", 16),
               auto_default=True, default=True, flat=False),
        Label("login_signup_label", (23, 360, 301, 31),
              '<html><head/><body><p><span style=" font-weight:600; text-decoration: underline;">Create an account'
              "</span> for free!</p></body></html>",
              sheet=label_sheet("color: #777777; font-size: 13px;"), align="centre"),
        Overlay("signup_btn", (85, 359, 124, 32)),
        Label("login_status", (29, 251, 288, 51), "",
              sheet=label_sheet("color: #e56f6f; font-size: 11px; font-weight: 600;"), font=BOLD, align="bottom",
              wrap=True),
    ], zorder=["password_image", "email_image", "signup_label", "email_edit", "password_edit", "forgot_btn",
               "login_signup_label", "login_status", "login_signin_btn", "signup_btn"])


def _frame_and_mask():
    return [("frame", Raw("bool", True)), ("inputMask", Raw("text", Fixed("")))]


def register_page():
    status = label_sheet("color: #e56f6f; font-size: 11px; font-weight: 600;")
    return Page("registerPage", sheet=page_bg("registerPage"), children=[
        Label("register_signup_title", (7, -5, 333, 61), "Sign up for FREE!",
              sheet=label_sheet("color: #777777; font-size: 22px;"), align="centre"),
        Image("register_email_image", (23, 50, 300, 48), ":/email-blue.png"),
        Image("register_password1_image", (23, 110, 300, 48), ":/blue-lock.png"),
        Image("register_password2_image", (23, 170, 300, 48), ":/blue-lock.png"),
        Label("register_terms_label", (28, 220, 291, 41),
              "<html><head/><body><p>By clicking create account, I agree to Quenvar's <span style=\" "
              'text-decoration: underline;">Terms of Service</span>.</p></body></html>',
              sheet=label_sheet("color: #777777; font-size: 14px;"), align="centre", wrap=True),
        Overlay("register_terms_btn", (31, 220, 285, 71)),
        Button("register_signup_btn", (23, 310, 301, 48), "CREATE ACCOUNT",
               sheet=solid("register_signup_btn", "green", 16), auto_default=True, default=True),
        Label("register_signin_label", (13, 360, 321, 31),
              '<html><head/><body><p>Have an account? <span style=" font-weight:600; text-decoration: underline;">'
              "Sign in</span> now!</p></body></html>",
              sheet=label_sheet("color: #777777; font-size: 13px;"), align="centre"),
        Overlay("register_signin_btn", (23, 360, 301, 30)),
        Widget("QLineEdit", "register_email_edit", (76, 60, 230, 30), placeholder="Enter an email",
               sheet=INPUT_SHEET),
        Widget("QLineEdit", "register_password1_edit", (76, 120, 230, 30), placeholder="Create a password",
               sheet=INPUT_SHEET, echo="QLineEdit::Password"),
        Widget("QLineEdit", "register_password2_edit", (76, 180, 230, 30), placeholder="Confirm password",
               sheet=INPUT_SHEET, echo="QLineEdit::Password"),
        Label("register_status", (33, 250, 281, 51), "", sheet=status, font=BOLD, align="centre", wrap=True),
    ], zorder=["register_signup_title", "register_email_image", "register_password1_image",
               "register_password2_image", "register_terms_label", "register_signin_label", "register_email_edit",
               "register_password1_edit", "register_password2_edit", "register_status", "register_signup_btn",
               "register_signin_btn", "register_terms_btn"])


def about_page():
    return Page("aboutPage", sheet=page_bg("aboutPage"), children=[
        Label("thirdparty_label", (12, 230, 321, 40),
              '<html><head/><body><p><span style=" font-style:italic; text-decoration: underline;">Quenvar is made '
              "possible with open-source software</span></p></body></html>",
              sheet=label_sheet("color: #37b2ea; font-size: 12px;"), align="centre", wrap=True),
        Overlay("thirdparty_pushbutton", (12, 230, 321, 40), font=OPEN_SANS, sheet="QLabel { font-size: 13px; }"),
        Host("layoutWidget6", (31, 61, 291, 141), Layout("QVBoxLayout", "about_vlayout", margins=(10, 0, 0, 0),
                                                         items=[
            Label("version_label", None, "Quenvar VPN <version>", sheet=label_sheet("font-size: 23px;"),
                  align="centre"),
            Label("copyright_label", None,
                  "<html><head/><body><p>Copyright \u00a9 2014-2026 Quenvar Networks.<br/>All rights reserved."
                  "</p></body></html>",
                  sheet=label_sheet("font-size: 13px;"), align="centre", wrap=True),
        ])),
        Button("closeButton", (21, 310, 301, 51), "CLOSE", sheet=solid("closeButton", "grey", 16, normal_first="color: #fff; "),
               auto_default=True),
    ], zorder=["layoutWidget6", "thirdparty_label", "thirdparty_pushbutton", "closeButton"])


# ------------------------------------------------------------------------------ notice pages

HEADER = label_sheet("font-size: 28px; color: #777777;")
DETAIL = label_sheet("font-size: 16px; color: #777777;")
OFFLINE = ":/common/offline_tavlo@2x.png"


def Header(name, geometry, text):
    return Label(name, geometry, text, sheet=HEADER, align="centre", wrap=True)


def Detail(name, geometry, text):
    return Label(name, geometry, text, sheet=DETAIL, align="centre", wrap=True)


def Background(name, geometry, path=OFFLINE):
    return Image(name, geometry, path, scaled=True)


def paragraph(text, bold=False):
    if bold:
        text = '<span style=" font-weight:600;">%s</span>' % text
    return "<html><head/><body><p>%s</p></body></html>" % text


def no_internet_page():
    return Page("noInternetPage", children=[
        Image("no_internet_warning_image_2", (0, 40, 346, 121), ":/alert.png", align="centre"),
        Background("no_internet_background_image_2", (0, 0, 345, 401), ":/offline-tavlo.png"),
        Host("layoutWidget7", (12, 160, 321, 221), Layout("QVBoxLayout", "verticalLayout_5", margins=(0, 0, 0, 0),
                                                          items=[
            Header("no_internet_warning_header_2", None, "No internet connection"),
            Detail("no_internet_warning_details_one_2", None,
                   paragraph("It seems you are not currently connected to the internet. ")),
            Detail("no_internet_warning_details_two_2", None,
                   paragraph("Please check your connection and try again.", bold=True)),
        ])),
    ], zorder=["layoutWidget7", "no_internet_background_image_2", "no_internet_warning_image_2"])


def hotspot_page():
    return Page("hotspotPage", children=[
        Background("no_internet_background_image_3", (1, 0, 345, 401)),
        Detail("no_internet_warning_details_one_3", (31, 220, 281, 81),
               paragraph("It seems you are behind a Wi-Fi hotspot that requires sign in. ")),
        Header("no_internet_warning_header_3", (2, 160, 341, 71), "Hotspot detected"),
        Detail("no_internet_warning_details_two_3", (31, 300, 281, 71),
               paragraph("Please sign in into the Wi-Fi hotspot before continuing.", bold=True)),
        Image("no_internet_warning_image_3", (0, 40, 346, 121), ":/alert.png", align="centre"),
    ])


def proxy_auth_page():
    return Page("waitingForProxyAuthPage", children=[
        Detail("no_internet_warning_details_two_4", (30, 300, 281, 71),
               paragraph("Please sign in into the proxy server before continuing.", bold=True)),
        Image("no_internet_warning_image_4", (0, 40, 346, 121), ":/alert.png", align="centre"),
        Header("no_internet_warning_header_4", (2, 160, 341, 71), "Proxy sign in required"),
        Detail("no_internet_warning_details_one_4", (30, 220, 281, 81),
               paragraph("It seems you are behind a proxy server that requires sign in. ")),
        Background("no_internet_background_image_4", (0, 0, 345, 401)),
    ])


def connecting_page():
    return Page("connectingToAPIProxy", children=[
        Image("connect_to_api_proxy_spinner", (0, 15, 346, 191), ":/alert.png", align="centre"),
        Detail("connect_to_api_proxy_details", (30, 250, 281, 121),
               '<html><head/><body><p align="center">We\'re establishing a secure connection.</p>'
               '<p align="center">You\'ll be browsing safely in less than 60 seconds.</p></body></html>'),
        Header("connect_to_api_proxy_header", (2, 200, 341, 71), "Connecting..."),
        Background("connect_to_api_proxy_background", (0, 0, 345, 401)),
    ])


def wifi_security_page(suffix):
    def n(name):
        return name + suffix
    children = [
        Header(n("wifiSecurity_header"), (2, 120, 341, 71), "Wi-Fi Security On"),
        Detail(n("wifiSecurity_details_2"), (32, 250, 280, 71),
               paragraph("Your VPN will turn on automatically whenever you connect to an unsecured WiFi network.")),
        Detail(n("wifiSecurity_details_1"), (40, 177, 261, 81),
               paragraph("Nice work! Now you can surf safely on public Wi-Fi.", bold=True)),
        Image(n("wifiSecurity_image"), (102, 10, 140, 130), ":/wifi_protection_blue.png", scaled=True, align="centre"),
        Background(n("wifiSecurity_background"), (0, 0, 345, 401)),
        Button(n("wifiSecurity_button"), (55, 330, 231, 41), "Thanks", sheet=solid(n("wifiSecurity_button"), "wifi", 16),
               flat=False),
    ]
    zorder = None
    if not suffix:
        zorder = ["wifiSecurity_background", "wifiSecurity_header", "wifiSecurity_details_2", "wifiSecurity_details_1",
                  "wifiSecurity_image", "wifiSecurity_button"]
    return Page("wifiSecurityPage" + suffix, children=children, zorder=zorder)
