"""Reward pages of the main window form: the task list and a detail page per task."""

from formgen import Icon, Layout, Raw, SizePolicy, Widget
from qvUIMainMenuStyles import BOLD, OPEN_SANS, Button, Host, Image, Label, Page, label_sheet, page_bg, solid, transparent_bg

SAMPLE_EMAIL = "you@example.com"
ARROW = ":/common/rewards_backarrow.png"
ARROW_PRESSED = ":/common/rewards_backarrow_pressed.png"


def back(page, name=None, at=(5, 5), icon_size=20, text_colour="#A6A6A6", both_states=False, **kw):
    files = {"normaloff": ARROW, "activeon": ARROW_PRESSED}
    if both_states:
        files.update({"normalon": ARROW, "selectedon": ARROW_PRESSED})
    sheet = ("QPushButton { color: %s; font-size: 15px; text-align: left; }\n"
             "QPushButton:pressed { color: #2C8EBB; font-size: 15px; }" % text_colour)
    return Button(name or page + "_return", at + (24, 41), "", flat=True, icon=Icon(**files),
                  icon_size=(icon_size, icon_size), sheet=sheet, **kw)


def title(page, text):
    return Label(page + "_title", (29, 5, 282, 41), text, font=BOLD, align="centre",
                 sheet=label_sheet("color: #777777; font-size: 16px; font-weight: bold;"))


def icon(name, path, geometry=(16, 50, 304, 50), **kw):
    return Image(name, geometry, path, align="centre", scaled=False, **kw)


def description(name, geometry, text, px=12, **kw):
    return Label(name, geometry, text, sheet=label_sheet("color: #777777; font-size: %dpx;" % px), wrap=True,
                 align="topleft", **kw)


def action(name, geometry, text, px=13, **kw):
    return Button(name, geometry, text, sheet=solid(name, "blue", px, type_selector=True), **kw)


def scroll_area(name, geometry, contents, sheet="QScrollArea { background-color: transparent }", **kw):
    return Widget("QScrollArea", name, geometry, contents=contents, sheet=sheet, frame_shape="QFrame::NoFrame",
                  align="topleft", extra=[("widgetResizable", Raw("bool", True))], **kw)


def contents(name, geometry, min_height, **kw):
    return Widget("QWidget", name, geometry, size_policy=SizePolicy("Preferred", "MinimumExpanding"),
                  min_size=(0, min_height), auto_fill=True, sheet="background-color: none", **kw)


def reward_page():
    pages = [intro_page(), love_page(), device_page(), use_page(), email_page(), region_page(), twitter_page(),
             add_device_page(), send_sms_page(), update_email_page(), update_email_confirm_page(), generic_page(),
             share_facebook_page()]
    return Page("free_reward_page", sheet=page_bg("free_reward_page"), children=[
        Image("free_reward_page_background_image", (0, 0, 345, 304), ":/background-tavlo.png", font=OPEN_SANS),
        Widget("QStackedWidget", "free_reward_stackedWidget", (0, -53, 338, 356), sheet="QStackedWidget { font: 13px; }",
               min_size=(0, 30), current=7, pages=pages),
    ])


def intro_page():
    enum = lambda value: Raw("enum", value)  # noqa: E731
    reward_list = Widget("QListWidget", "free_reward_list", None,
                         size_policy=SizePolicy("Preferred", "MinimumExpanding", 0, 1), frame_shape="QFrame::NoFrame",
                         line_width=0,
                         sheet="QWidget { font-size:11px; }\nQListWidget { background-color: transparent; font-size: 11px; }\n"
                               "QListWidget::item { padding-top: 8px; border-bottom: 1px none #e0e0e0; border-top: 1px inset "
                               "#e0e0e0; font-size: 11px; }\nQListWidget::item:selected:active { color: #37b2ea; font-size: 11px; }\n"
                               "QListWidget::item:selected:!active { color: #777777; font-size: 11px; }",
                         extra=[("horizontalScrollBarPolicy", enum("Qt::ScrollBarAlwaysOff")),
                                ("autoScrollMargin", Raw("number", 12)), ("tabKeyNavigation", Raw("bool", True)),
                                ("selectionMode", enum("QAbstractItemView::SingleSelection")),
                                ("verticalScrollMode", enum("QAbstractItemView::ScrollPerPixel")),
                                ("horizontalScrollMode", enum("QAbstractItemView::ScrollPerPixel")),
                                ("isWrapping", Raw("bool", False)), ("resizeMode", enum("QListView::Fixed")),
                                ("spacing", Raw("number", 6)), ("viewMode", enum("QListView::ListMode")),
                                ("modelColumn", Raw("number", 0)), ("uniformItemSizes", Raw("bool", False)),
                                ("currentRow", Raw("number", -1))])
    return Page("free_reward_intro_page",
                sheet="QWidget#free_reward_intro_page { background-color: transparent; font-size: 12px; }", children=[
        Host("layoutWidget1", (2, 15, 335, 286), Layout("QVBoxLayout", "verticalLayout_6", margins=(0, 0, 0, 0), items=[
            Label("free_reward_title", None,
                  '<html><head/><body><p><span style=" font-size:16px; font-weight:600;">Earn more data protection</span>'
                  '</p><p><span style=" font-size:12px;">Complete tasks to earn more bandwidth!</span></p></body></html>',
                  sheet=label_sheet("color: #777777; font-size: 10px;"),
                  size_policy=SizePolicy("Ignored", "MinimumExpanding"), scaled=True, align="top"),
            # Why the list is not the server's latest, centred within the list's card.
            Label("free_reward_intro_status", None, "",
                  sheet=label_sheet("color: #e56f6f; font-size: 11px; font-weight: 600; margin: 0px 16px;"), font=BOLD,
                  wrap=True, align="top"),
            reward_list,
        ])),
    ])


# The scrolled reward pages: the picture and the description scroll in the area below the title;
# the page's buttons stay below that area, in view at the window's size whatever the length of
# the description the web API sends. The area ends where the window does (page y 301).
SCROLLED_TOP = 49
BUTTON_HEIGHT = 41
BUTTON_GAP = 6
PAGE_BOTTOM = 301
BUTTON_LEFT = 16
BUTTON_WIDTH = 306


def _button_row(row):
    """The y of button row `row`, counted from the lowest (0), which ends a gap above the page's end."""
    return PAGE_BOTTOM - (row + 1) * (BUTTON_HEIGHT + BUTTON_GAP)


def _scrolled_height(rows):
    """The height of the scrolled area above `rows` rows of buttons."""
    return _button_row(rows - 1) - BUTTON_GAP - SCROLLED_TOP


# The pictures of the scrolled pages are 304 pixels wide with clear sides: their labels may be
# narrower (horizontal policy Ignored), so a page fits its area beside a scroll bar without a
# horizontal one.
def _scrolled_contents(name, layout_name, items, area_x, area_width, right=None):
    """The scrolled picture and description (and a status line when given), laid out to their
    text's height (no minimum), their left edge under the buttons' (and, unless `right` is given,
    their right edge too)."""
    left = BUTTON_LEFT - area_x
    if right is None:
        right = area_x + area_width - (BUTTON_LEFT + BUTTON_WIDTH)
    stretch = ",".join(["0", "1"] + ["0"] * (len(items) - 2))
    layout = Layout("QVBoxLayout", layout_name, items, stretch=stretch, margins=(left, 0, right, 0))
    return contents(name, None, 0, layout=layout)


def _status(name, geometry=None):
    """Where a page tells why its request failed (empty until then), as the sign-in page does."""
    return Label(name, geometry, "", sheet=label_sheet("color: #e56f6f; font-size: 11px; font-weight: 600;"), font=BOLD,
                 wrap=True, align="topleft")


def love_page():
    p = "free_reward_love"
    items = [
        icon(p + "_icon", ":/common/reward_v3_refer.png", None, size_policy=SizePolicy("Ignored", "Fixed")),
        description(p + "_description", None,
                    '<html><head/><body><p>Share Quenvar with your friends, family, and co-workers and earn an extra '
                    '<span style="font-weight:600;">500 MB</span> for every friend who joins!<p>Click on the button below '
                    "and send the invite to as many people as you would like.</body></html>",
                    size_policy=SizePolicy("Fixed", "Expanding"), min_size=(300, 0)),
    ]
    half = (BUTTON_WIDTH - BUTTON_GAP) // 2
    right = BUTTON_LEFT + half + BUTTON_GAP
    buttons = [
        action(p + "_facebook", (BUTTON_LEFT, _button_row(1), half, BUTTON_HEIGHT), "Share on Facebook"),
        action(p + "_twitter", (right, _button_row(1), half, BUTTON_HEIGHT), "Share on Twitter"),
        action(p + "_email", (BUTTON_LEFT, _button_row(0), half, BUTTON_HEIGHT), "Share via Email"),
        action(p + "_copy_and_paste", (right, _button_row(0), half, BUTTON_HEIGHT), "Copy && Paste the link"),
    ]
    # The panel fixes the description to its size at 300 pixels wide: no right margin, so that
    # it still fits beside the scroll bar a longer text brings.
    scrolled = _scrolled_contents("scrollAreaWidgetContents_8", "verticalLayout_4", items, 0, 339, right=0)
    return Page(p, sheet=transparent_bg(p), children=[
        back(p, icon_size=28), title(p, "Share The Love"),
        scroll_area(p + "_scrollArea", (0, SCROLLED_TOP, 339, _scrolled_height(2)), scrolled,
                    size_policy=SizePolicy("Expanding", "Fixed"), frame_shadow="QFrame::Plain", line_width=0),
    ] + buttons, zorder=[p + "_scrollArea", p + "_title", p + "_return"] + [b.name for b in buttons])


def device_page():
    p = "free_reward_device"
    return Page(p, sheet=page_bg(p), children=[
        back(p, at=(7, 0)),
        description(p + "_info", (10, 30, 321, 261),
                    '<html><head/><body><p><span style=" font-size:18px; font-weight:600;">Ready to add a second device to '
                    'your account? </span><span style=" font-size:14px;"><br/><br/>You can use your Pellin VPN plan on up '
                    "to five devices!<br/><br/>Just download, install and log in to Quenvar from the device you'd like to "
                    'add.<br/><br/>We\'ll add <span style="font-size: 14px; font-weight:600;">250 MB</span> of data '
                    "protection to your Pellin VPN plan as soon as the second device is added.</span></p></body></html>",
                    px=14),
    ])


def _simple_page(p, icon_path, title_text, text, extra_children=(), zorder_extra=()):
    """The fixed-position detail pages: description, title, icon and back button, bottom to top."""
    children = [back(p), description(p + "_description", (16, 120, 304, 180), text, px=14),
                title(p, title_text), icon(p + "_icon", icon_path)] + list(extra_children)
    zorder = [p + "_description"] + list(zorder_extra) + [p + "_title", p + "_icon", p + "_return"]
    return Page(p, sheet=transparent_bg(p), children=children, zorder=zorder)


def use_page():
    return _simple_page(
        "free_reward_use", ":/common/reward_v3_usefivedays.png", "Use Quenvar for 5 days",
        '<html><head/><body><p><span style=" font-size:18px; font-weight:600;">Keep yourself protected for five days! '
        '</span></p><p><span style=" font-size:14px;">Turn Quenvar on every day, five days in a row, and we\'ll add '
        '</span><span style=" font-size:14px; font-weight:600;">100 MB</span><span style=" font-size:14px;"> to your '
        'Pellin VPN.</span></p><p><span style=" font-size:14px;">It\'s that easy! </span></p><p><span style=" '
        'font-size:14px;">We will email you once you have earned this reward.</span></p></body></html>')


def region_page():
    return _simple_page(
        "free_reward_region", ":/common/reward_v3_switchregions.png", "Switch Regions",
        '<html><head/><body><p><span style=" font-size:18px; font-weight:600;">Switch Regions!</span></p><p><span '
        'style=" font-size:14px;">Click on the flag above or go to settings and press \'Select a region\'. </span></p>'
        '<p><span style=" font-size:14px;">Move to a different region to gain an additional </span><span style=" '
        'font-size:14px; font-weight:600;">75 MB</span><span style=" font-size:14px;"> of data protection to your '
        "Pellin VPN plan!</span></p></body></html>")


def twitter_page():
    p = "free_reward_twitter"
    return _simple_page(
        p, ":/common/reward_v3_twitterfollow.png", "Follow Quenvar on Twitter!",
        '<html><head/><body><p><span style=" font-size:18px; font-weight:600;">Follow Quenvar on Twitter!</span></p>'
        '<p><span style=" font-size:14px;">Follow us on Twitter and get </span><span style=" font-size:14px; '
        'font-weight:600;">50 MB</span><span style=" font-size:14px;"> of data protection. </span></p><p><span '
        'style=" font-size:14px;">Join the conversation around online privacy and connect with us! </span></p><p>'
        '<span style=" font-size:14px;">We always love hearing from you.</span></p></body></html>',
        extra_children=[action(p + "_follow", (24, 230, 291, 41), "Follow Quenvar on Twitter", px=16)],
        zorder_extra=[p + "_follow"])


def email_page():
    p = "free_reward_email"
    items = [
        icon(p + "_icon", ":/common/reward_v3_confirmemail.png", None, size_policy=SizePolicy("Ignored", "Fixed")),
        description(p + "_description", None,
                    "<html><head/><body><p>When you registered for Quenvar, we sent you an email requesting that you "
                    'confirm your account.<p><span style=" font-size:12px;">Once you click on the link in that email, we '
                    'will add an additional </span><span style=" font-size:12px; font-weight:600;">100 MB</span><span '
                    'style=" font-size:12px;"> of data protection to your Pellin VPN plan!</span></p></body></html>',
                    size_policy=SizePolicy("Preferred", "Expanding")),
        _status(p + "_status"),
    ]
    buttons = [
        action(p + "_update_email", (BUTTON_LEFT, _button_row(1), BUTTON_WIDTH, BUTTON_HEIGHT), "Update Email Address"),
        action(p + "_resend", (BUTTON_LEFT, _button_row(0), BUTTON_WIDTH, BUTTON_HEIGHT), "Resend Confirmation Email"),
    ]
    scrolled = _scrolled_contents("scrollAreaWidgetContents_9", "verticalLayout_3", items, 6, 326)
    return Page(p, sheet=transparent_bg(p), children=[
        back(p), title(p, "Confirm your email"),
        scroll_area(p + "_scrollArea", (6, SCROLLED_TOP, 326, _scrolled_height(2)), scrolled),
    ] + buttons, zorder=[p + "_title", p + "_return", p + "_scrollArea"] + [b.name for b in buttons])


def add_device_page():
    p = "free_reward_add_device_v3"
    items = [
        icon(p + "_icon", ":/common/reward_v3_adddevice.png", None, size_policy=SizePolicy("Ignored", "Fixed")),
        description(p + "_description", None,
                    "<html><head/><body><p>Add another device and we'll give you an extra 250MB. Simply send yourself a "
                    "link to download Quenvar on your other device or search for us in your devices app store. </p><p>"
                    "This is the email that we have for you:<br/><b>" + SAMPLE_EMAIL + "</b></p></body></html>",
                    size_policy=SizePolicy("Preferred", "Expanding"), auto_fill=False),
        _status(p + "_status"),
    ]

    def row(name, text, at):
        return action(name, (BUTTON_LEFT, _button_row(at), BUTTON_WIDTH, BUTTON_HEIGHT), text)

    # The e-mail and resend buttons share the top row: the rewards panel shows one of them.
    buttons = [row(p + "_email", "Email me the download links", 2), row(p + "_resend", "Resend email confirmation", 2),
               row(p + "_sms", "SMS me the download links", 1), row(p + "_update", "Update email address", 0)]
    scrolled = _scrolled_contents("scrollAreaWidgetContents", "verticalLayout_2", items, -1, 340)
    return Page(p, children=[
        back(p, both_states=True, mouse_tracking=True, auto_fill=True), title(p, "Add Device"),
        scroll_area(p + "_scrollArea", (-1, SCROLLED_TOP, 340, _scrolled_height(3)), scrolled,
                    sheet="QScrollArea { background-color: transparent; }", frame_shadow="QFrame::Plain", line_width=0),
    ] + buttons, zorder=[p + "_title", p + "_return", p + "_scrollArea"] + [b.name for b in buttons])


def _disabled_action(name, geometry, text):
    return Button(name, geometry, text, sheet=solid(name, "blue", 13, type_selector=True, disabled=True),
                  size_policy=SizePolicy("Preferred", "Preferred"))


def send_sms_page():
    p = "free_reward_send_sms"
    return Page(p, children=[
        back(p), title(p, "Send SMS"),
        description(p + "_info", (14, 55, 310, 46),
                    "Enter the phone number below and we will send a download link to your phone."),
        _disabled_action(p + "_send", (18, 165, 306, 41), "Send"),
        Widget("QLineEdit", p + "_phone", (18, 110, 306, 41), placeholder="Phone number", align="topleft"),
        # Below the send button, to the page's end: room for the longest of the failure texts.
        _status(p + "_status", (18, 212, 306, 80)),
    ], zorder=[p + "_title", p + "_info", p + "_send", p + "_phone", p + "_status", p + "_return"])


def update_email_page():
    p = "free_reward_update_email"
    return Page(p, children=[
        back(p), _disabled_action(p + "_ok", (18, 160, 306, 41), "OK"),
        description(p + "_info", (14, 55, 310, 41),
                    "Enter your new email address and we'll send a link to confirm your account."),
        title(p, "Update email"),
        Widget("QLineEdit", p + "_address", (18, 105, 306, 41), placeholder="Email", align="topleft"),
    ], zorder=[p + "_ok", p + "_info", p + "_title", p + "_address", p + "_return"])


def update_email_confirm_page():
    p = "free_reward_update_email_confirm"
    info = description(p + "_info", (9, 55, 310, 91),
                       "<html>\n<p>Your email will be changed to\n<p><b>" + SAMPLE_EMAIL + "</b>\n<p>Please note: you may "
                       "be asked to sign in after updating your email.\n</html>\n")
    info.props = [(n, k, "Qt::AlignHCenter|Qt::AlignTop" if n == "alignment" else v) for n, k, v in info.props]
    return Page(p, children=[
        back(p, name="free_reward_update_confirm_return", text_colour="#777777"),
        info,
        action(p + "_submit", (13, 160, 306, 41), "Submit", size_policy=SizePolicy("Preferred", "Preferred")),
        title(p, "Update email"),
        # Below the submit button, to the page's end, as on the SMS page: why the change was refused.
        _status(p + "_status", (13, 207, 306, 85)),
    ], zorder=[p + "_info", p + "_submit", p + "_title", p + "_status", "free_reward_update_confirm_return"])


def generic_page():
    p = "free_reward_generic"
    return Page(p, children=[
        title(p, "Generic Reward"), back(p),
        description(p + "_description", (16, 120, 304, 180), "Generic reward text.",
                    size_policy=SizePolicy("Preferred", "MinimumExpanding"), auto_fill=False),
        icon(p + "_icon", ":/common/reward_v3_random2.png"),
    ], zorder=[p + "_title", p + "_description", p + "_icon", p + "_return"])


def share_facebook_page():
    p = "free_reward_share_facebook"
    return Page(p, children=[
        description(p + "_description", (16, 55, 304, 46),
                    "Tell your friends why you <b>use</b> or <b>love</b> Quenvar and get 250MB free!",
                    direction="Qt::LeftToRight"),
        _disabled_action(p + "_post", (16, 225, 306, 41), "Post to Facebook"),
        title(p, "Share on Facebook"),
        back(p, both_states=True),
        Widget("QPlainTextEdit", p + "_status", (16, 105, 304, 105)),
    ])
