"""Menu page of the main window form: header, VPN switch, plan pages, map overlay, notification strip.

The reward pages inside the free plan live in qvUIMainMenuRewards.py.
"""

from formgen import Fixed, Font, Icon, Layout, SizePolicy, Spacer, Widget
from qvUIMainMenuPages import paragraph
from qvUIMainMenuFree import free_pages
from qvUIMainMenuRewards import reward_page
from qvUIMainMenuStyles import BOLD, OPEN_SANS, Button, Host, Image, Label, Line, Overlay, Page, label_sheet, page_bg, solid

from qvUIMainMenuFree import grey  # noqa: E402


def menu_page():
    status_font = Font(family="Lucida Sans", size=17, weight=75, bold=True)
    return Page("menuPage", sheet=page_bg("menuPage"), children=[
        Label("menu_planname", (20, 7, 230, 40), "Loading...", sheet=grey("font: bold 24px;"), font=BOLD, scaled=False),
        Button("menu_vpn_btn", (253, 7, 83, 40), icon=Icon(normaloff=":/switch-off.png", normalon=":/switch-on.png"),
               icon_size=(80, 40), flat=True),
        Line("menu_top_line", (4, 45, 340, 20)),
        Widget("QStackedWidget", "plan_menus", (0, 51, 351, 351),
               sheet="QStackedWidget { background-color: #f4f4f4; }", current=2,
               pages=[paid_plans(), no_internet_plan_page(), free_plans()]),
        Button("menu_vpn_status_off", (286, 16, 41, 22), "OFF", sheet="QPushButton { color: #fff; }", font=status_font,
               flat=True),
        map_overlay(),
        Button("menu_vpn_status_on", (265, 16, 35, 22), "", sheet="QPushButton { color: #fff; }", font=status_font,
               flat=True),
        notification_strip(),
    ], zorder=["plan_menus", "menu_vpn_status_off", "menu_vpn_status_on", "menu_vpn_btn", "menu_planname",
               "in_app_notification", "menu_top_line", "map_overlay_page"])


# ------------------------------------------------------------------------------------- tab bars

def tab_button(name, text, padding=False):
    sheet = "QPushButton { color: #777777; font-size: 11px; text-align: center;%s }" % (" padding: 5px;" if padding else "")
    return Button(name, None, text, sheet=sheet, size_policy=SizePolicy("MinimumExpanding", "Fixed", 1, 1),
                  min_size=(0, 32), flat=True)


def tab_bar(host, geometry, layout_name, buttons, spacers, first_spacer):
    """A row of tab buttons between spacers; spacers gives each spacer's width."""
    items = []
    stretch = []
    number = first_spacer
    for i, width in enumerate(spacers):
        items.append(Spacer("horizontalSpacer" + ("_%d" % number if number > 1 else ""), width, 20))
        stretch.append("0")
        number += 1
        if i < len(buttons):
            items.append(buttons[i])
            stretch.append("1")
    return Host(host, geometry, Layout("QHBoxLayout", layout_name, items, stretch=",".join(stretch), spacing=0,
                                       margins=(0, 0, 0, 0), constraint="SetMaximumSize"))


# ------------------------------------------------------------------------------------ paid plans

def paid_plans():
    return Page("paid_plans", sheet=page_bg("paid_plans"), children=[
        Line("bottom_line", (3, 36, 340, 11)),
        Label("paid_menu_box", (3, 4, 340, 35), "", sheet=label_sheet("color: #fff; background-color: #fafafa;")),
        Widget("QStackedWidget", "paid_stackedWidget", (4, 44, 338, 293), current=1,
               pages=[torrent_within_region(), torrent_without_region()]),
        Widget("QWidget", "paid_map_page", (0, 30, 346, 305), sheet=page_bg("paid_map_page", "padding-left: 5px;")),
        adtracker_page(),
        Widget("QWidget", "paid_menu_bar", (3, 4, 340, 38), children=[
            tab_bar("layoutWidget", (1, 1, 339, 37), "horizontalLayoutPaid",
                    [tab_button("paid_home", "Home"), tab_button("paid_adtracker", "Ad Tracker Blocking")],
                    [40, 40, 40], 1),
        ]),
    ], zorder=["paid_graph_adtracker", "paid_map_page", "paid_menu_box", "paid_stackedWidget", "bottom_line",
               "paid_menu_bar"])


def torrent_within_region():
    ip_sheet = grey("font: 12px;")
    return Page("torrent_within_region", children=[
        Label("torrent_region_name", (0, 20, 340, 30), Fixed("${TORRENT REGION NAME}"), sheet=grey("font: bold 20px;"),
              align="centre"),
        Label("to_label_connected", (0, 55, 340, 20), "CONNECTED", sheet=label_sheet("color: #6ec572; font: bold 16px;"),
              align="centre"),
        Image("torrent_padlock_img", (144, 70, 50, 86), ":/lock-icon.png", align="centre", wrap=True),
        Button("torrent_button_exit_region", (10, 230, 318, 51), "Exit %1",
               sheet=solid("torrent_button_exit_region", "grey", 16, pressed_first="color: #fff; "),
               auto_default=True, default=True, flat=False),
        Label("to_label_public_ip", (0, 155, 170, 40), "Your public IP is:", sheet=ip_sheet, align="top", wrap=True),
        Label("torrent_public_ip", (0, 195, 170, 20), Fixed("${QV torrent point IP}"),
              sheet=label_sheet("color: #6ec572; font: bold 13px;"), align="centre"),
        Label("to_label_tracker_blocking", (171, 155, 170, 40), "Ad Tracker blocking is:", sheet=ip_sheet, align="top",
              wrap=True),
        Label("torrent_tracker_blocking_state", (171, 195, 170, 20), "Disabled", sheet=label_sheet("font: bold 13px;"),
              align="centre"),
        Image("to_label_background", (0, 0, 338, 293), ":/torrentstate-bg.png"),
    ], zorder=["to_label_background", "torrent_region_name", "to_label_connected", "torrent_padlock_img",
               "torrent_button_exit_region", "to_label_public_ip", "torrent_public_ip", "to_label_tracker_blocking",
               "torrent_tracker_blocking_state"])


def torrent_without_region():
    return Page("torrent_without_region", children=[
        Button("torrent_button_no_exit", (10, 230, 318, 51), "OKAY",
               sheet=solid("torrent_button_no_exit", "grey", 16, pressed_first="color: #fff; ")),
        Label("to_label_torrent_still_active", (0, 20, 340, 50), "Torrent app still active (error)",
              sheet=grey("font: bold 17px;"), align="centre", wrap=True),
        Label("to_open_app_description", (0, 70, 340, 60),
              "<html><head/><body>The torrent application <b>%1</b> is still open.</body></html>",
              sheet=grey("font: 13px;"), align="centre", wrap=True),
        Label("to_label_close_nad_repeat", (0, 150, 340, 30), "Please close it and try again.",
              sheet=grey("font: 13px;"), align="centre"),
    ])


def adtracker_page():
    scale = grey("font: bold 11px;")
    days = grey("font-size: 12px;")
    return Widget("QWidget", "paid_graph_adtracker", (0, 35, 345, 301), sheet=page_bg("paid_graph_adtracker"), children=[
        Label("paid_graph_adtracker_graph", (7, 96, 328, 175), Fixed("W=328 H =175"), font=OPEN_SANS),
        Label("paid_graph_adtracker_title", (15, 7, 321, 31), "Ad Tracker Removal", sheet=grey("font-size: 16px;"),
              align="centre"),
        Label("paid_graph_adtracker_subtitle", (2, 34, 341, 20), "Ad trackers blocked over the past 30 days:",
              sheet=grey("font-size: 11px;"), align="centre"),
        Label("paid_graph_adtracker_blocked", (10, 52, 321, 41), Fixed("16,542"), sheet=grey("font: bold 35px;"),
              font=BOLD, align="centre"),
        Label("paid_graph_adtracker_max_scale", (12, 97, 81, 21), Fixed("20"), sheet=scale, font=BOLD, align="left"),
        Label("paid_graph_adtracker_min_scale", (12, 252, 81, 21), Fixed("0"), sheet=scale, font=BOLD, align="left"),
        Label("paid_graph_adtracker_last_month", (7, 260, 91, 42), "30 days ago", sheet=days),
        Label("paid_graph_adtracker_15_days", (111, 260, 121, 41), "15 days ago", sheet=days, align="centre"),
        Label("paid_graph_adtracker_today", (235, 260, 101, 41), Fixed("today's date"), sheet=days, align="right"),
        Image("paid_graph_background_image", (0, 0, 345, 304), ":/background-tavlo.png", font=OPEN_SANS),
        Widget("QWidget", "paid_loading_page", (0, 0, 347, 201), sheet=page_bg("paid_loading_page"), children=[
            Image("paid_loading_image", (130, 100, 75, 70), ":/loading_spinner.gif", align="centre"),
            Label("paid_loading_text", (0, 170, 347, 31), "Loading...", font=OPEN_SANS,
                  sheet=grey(""), align="centre"),
        ]),
    ])


def no_internet_plan_page():
    detail = label_sheet("font-size: 16px; color: #777777;")
    return Page("no_internet_page", sheet=page_bg("no_internet_page"), children=[
        Image("no_internet_background_image", (0, 4, 345, 345), ":/background-tavlo.png", scaled=True),
        Image("no_internet_warning_image", (2, 10, 341, 121), ":/alert.png", align="centre"),
        Label("no_internet_warning_header", (2, 120, 341, 71), "No internet connection",
              sheet=label_sheet("font-size: 22px; color: #777777;"), align="centre"),
        Label("no_internet_warning_details_one", (33, 170, 281, 81),
              paragraph("It seems you are not currently connected to the internet. "), sheet=detail, align="centre",
              wrap=True),
        Label("no_internet_warning_details_two", (33, 250, 281, 71),
              paragraph("Please check your connection and try again.", bold=True), sheet=detail, align="centre",
              wrap=True),
    ])


# ------------------------------------------------------------------------------------ free plans

def free_plans():
    # The plain tab sheet the window gives this page whenever a free tab is chosen (qvUIMainMenuTabs.cpp),
    # already in place when the page's widgets are made, so the first choice restyles nothing.
    plain_tabs = "QPushButton {background-color: transparent; color: #777777; font-size: 11px; padding: 5px;}"
    return Page("free_plans", sheet=plain_tabs, children=[
        Line("free_bottom_bar", (3, 36, 340, 11)),
        Label("free_menu_box", (3, 4, 340, 35), "", sheet=label_sheet("color: #fff; background-color: #fafafa;")),
        Widget("QStackedWidget", "free_stackedWidget", (4, -7, 338, 656), current=7,
               sheet="QStackedWidget { padding-top: 50 px; background-color: transparent; }",
               pages=free_pages(reward_page())),
        Widget("QWidget", "free_menu_bar", (3, 3, 340, 38), size_policy=SizePolicy("Fixed", "Fixed"), children=[
            tab_bar("layoutWidget4", (1, 2, 339, 34), "horizontalLayout",
                    [tab_button("free_home", "Home", True), tab_button("free_usage", "Your usage", True),
                     tab_button("free_rewards", "Rewards", True), tab_button("free_upgrade", "Upgrade", True)],
                    [10, 30, 30, 30, 10], 4),
        ]),
    ], zorder=["free_stackedWidget", "free_menu_box", "free_bottom_bar", "free_menu_bar"])


# ---------------------------------------------------------------------- map overlay, notification

def map_overlay():
    caption = label_sheet("color: #fff; font-size: 9px;")
    value = label_sheet("color: #fff; font-size: 12px;")
    return Widget("QWidget", "map_overlay_page", (0, 95, 322, 281), sheet="", children=[
        Image("bubble_top_right_image", (180, 50, 131, 51), ":/red_topright"),
        Image("bubble_top_left_image", (30, 50, 131, 51), ":/red_topleft"),
        Image("bubble_bottom_left_image", (30, 170, 131, 51), ":/red_bottomleft"),
        Image("bubble_bottom_right_image", (180, 170, 131, 51), ":/red_bottomright"),
        Image("map_pin_image", (148, 95, 51, 71), ":/red_pin"),
        Label("internet_text", (35, 55, 118, 20), "You appear to be in:", sheet=caption, align="centre"),
        Label("ip_address_text", (187, 55, 118, 20), "Your public IP is:", sheet=caption, align="centre"),
        Label("connection_text", (35, 181, 118, 20), "Your connection is:", sheet=caption, align="centre"),
        Label("ad_tracker_text", (186, 181, 118, 20), "Ad Tracker Blocking:", sheet=caption, align="centre", wrap=True),
        Label("internet_text_value", (33, 68, 120, 20), "Loading...", sheet=value, align="centre"),
        Label("ip_address_text_value", (186, 68, 120, 20), "Loading...", sheet=value, align="centre"),
        Label("ad_tracker_text_value", (184, 194, 122, 20), "Loading...", sheet=value, align="centre"),
        Label("connection_text_value", (39, 194, 111, 20), "Loading...", sheet=value, align="centre"),
        Overlay("map_page_adtracker_upgrade", (180, 180, 130, 41)),
    ])


def notification_strip():
    text = "background-color: transparent; color: #fff; font-size: %s"
    return Widget("QWidget", "in_app_notification", (4, 331, 338, 58),
                  sheet='QWidget#in_app_notification { background-image: url(":/blueNotification"); }', children=[
        Label("notification_header_text", (55, 5, 270, 16), "TextLabel",
              sheet=label_sheet(text % "12px; font-weight: bold;")),
        Label("notification_details_text", (55, 20, 270, 35), "TextLabel", sheet=label_sheet(text % "11px;"), wrap=True),
        Label("notification_icon", (3, 5, 46, 44), "TextLabel", size_policy=SizePolicy("Preferred", "Preferred"),
              align="centre", scaled=False),
        Button("notification_button", (0, -5, 341, 51), "", sheet="QPushButton {background-color: transparent;}",
               flat=True),
    ], zorder=["notification_details_text", "notification_header_text", "notification_icon", "notification_button"])
