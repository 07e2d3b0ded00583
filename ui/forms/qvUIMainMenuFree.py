"""Pages of the free plan's stack (free_stackedWidget): data warning, map, usage, loading, rewards,
upgrade and the two over-allowance pages."""

from formgen import Fixed, Font, Widget
from qvUIMainMenuStyles import BOLD, OPEN_SANS, Button, Image, Label, Page, label_sheet, page_bg, solid

BACKGROUND = ":/background-tavlo.png"


def grey(declarations):
    return label_sheet(("color: #777777; " + declarations).strip())


def free_pages(reward_page):
    """The pages in the order the form adds them."""
    return [bandwidth_warning_page(), Page("free_map_page", sheet=page_bg("free_map_page", "padding-left: 5px;")),
            usage_page(), loading_page(), reward_page, upgrade_page(), over_bandwidth_page(), oxbel_over_bandwidth_page()]


def bandwidth_warning_page():
    return Page("free_bandwidth_warning_page", sheet=page_bg("free_bandwidth_warning_page"), children=[
        Image("bandwidth_warning_image", (0, 10, 345, 330), BACKGROUND, scaled=True),
        Label("bandwidth_warning_title", (10, 20, 315, 71),
              '<html><head/><body><p>You\'ve used <span style=" font-weight:600;">80%</span> of your data</p>'
              "</body></html>", sheet=grey("font-size: 26px;"), align="centre", wrap=True),
        Label("bandwidth_warning_msg", (14, 82, 311, 131),
              '<html><head/><body><p><span style=" font-size:12px;">This is a reminder that you have </span>'
              '<span style=" font-size:12px; font-weight:600;">XXX MB</span><span style=" font-size:12px;"> of data '
              "available per month. Once you run out of data protection, you will no longer be protected. </span></p>"
              '<p><span style=" font-size:12px; font-weight:600;">Upgrade to Unlimited now!</span></p></body></html>',
              sheet=grey("font-size: 12px;"), align="centre", wrap=True),
        Button("bandwidth_upgrade_btn", (20, 220, 301, 41), "UPGRADE NOW", sheet=solid("bandwidth_upgrade_btn", "green", 16)),
        Button("bandwidth_wait_btn", (20, 280, 301, 41), "I'LL WAIT", sheet=solid("bandwidth_wait_btn", "red", 16)),
    ], zorder=["bandwidth_warning_image", "bandwidth_warning_title", "bandwidth_warning_msg", "bandwidth_wait_btn",
               "bandwidth_upgrade_btn"])


def usage_page():
    small = grey("font-size: 11px;")
    days = grey("font-size: 12px;")
    scale = grey("font: bold 11px;")
    return Page("free_graph_usage_page", sheet=page_bg("free_graph_usage_page", "padding-top: 50 px;"), children=[
        Label("graph_usage_title", (0, 5, 338, 31), "Your usage for the past 30 days", sheet=grey("font-size: 16px;"),
              align="centre"),
        Label("graph_usage_subtitle", (0, 30, 338, 31),
              '<html><head/><body><p align="center"><span style=" font-size:12px;">Your Pellin VPN includes </span>'
              '<span style=" font-size:12px; font-weight:800;">1.0 GB</span><span style=" font-size:12px;"> every month'
              "</span></p></body></html>", sheet=grey("font-size: 12px;"), align="centre"),
        Label("graph_usage_label_month_data", (6, 56, 91, 21), "Total Data ", sheet=small, align="left"),
        Label("graph_usage_monthly", (6, 75, 91, 21), Fixed("0.0 GB"), sheet=label_sheet("color: #0a0907; font: bold 20px;"),
              font=BOLD),
        Label("graph_usage_total", (107, 75, 131, 21), Fixed("0.0 GB"),
              sheet=label_sheet("color: #e56f6f; font: bold 20px;"), font=BOLD, align="centre"),
        Label("graph_usage_remaining", (233, 75, 101, 21), Fixed("0.0 GB"),
              sheet=label_sheet("color: #6ec572; font: bold 20px;"), font=BOLD, align="right"),
        Label("graph_usage_graph", (5, 100, 328, 175), Fixed("W=328 H =175"), font=Font(family="Open Sans", size=13)),
        Label("graph_usage_max_scale", (10, 102, 81, 21), Fixed("100 GB"), sheet=scale, font=BOLD, align="left"),
        Label("graph_usage_min_scale", (10, 255, 81, 21), Fixed("0 GB"), sheet=scale, font=BOLD, align="left"),
        Label("graph_usage_last_month", (6, 267, 91, 41), "30 days ago", sheet=days),
        Label("graph_usage_15_days", (111, 267, 121, 41), "15 days ago", sheet=days, align="centre"),
        Label("graph_usage_today", (233, 267, 101, 41), Fixed("today's date"), sheet=days, align="right"),
        Label("graph_usage_label_month_used", (103, 56, 127, 21), "Data Used", sheet=small, align="centre"),
        Label("graph_usage_label_month_remain", (229, 56, 105, 21), "Data Remaining", sheet=small, align="right"),
        Image("graph_usage_background_image", (0, 0, 340, 304), BACKGROUND, font=OPEN_SANS),
    ], zorder=["graph_usage_last_month", "graph_usage_title", "graph_usage_subtitle", "graph_usage_label_month_data",
               "graph_usage_monthly", "graph_usage_total", "graph_usage_remaining", "graph_usage_graph",
               "graph_usage_today", "graph_usage_15_days", "graph_usage_min_scale", "graph_usage_max_scale",
               "graph_usage_label_month_used", "graph_usage_label_month_remain", "graph_usage_background_image"])


def loading_page():
    return Page("free_loading_page", sheet=page_bg("free_loading_page", "padding-top: 50 px;"), children=[
        Image("free_loading_image", (130, 100, 75, 70), ":/spinner.png", scaled=True, align="centre"),
        Label("free_loading_text", (-2, 170, 347, 31), "Loading...", sheet=grey("font-size: 13px;"), align="centre"),
    ])


def upgrade_page():
    message = grey("font-size: 14px;")
    return Page("free_upgrade_page", sheet=page_bg("free_upgrade_page"), children=[
        Image("upgrade_image", (0, 0, 345, 304), BACKGROUND, font=OPEN_SANS),
        Label("upgrade_title", (0, 8, 340, 51), "Looking for more?", sheet=grey("font-size: 24px;"), align="centre"),
        Image("upgrade_data_image", (20, 66, 31, 31), ":/upgrade-rocket.png"),
        Image("upgrade_ads_image", (20, 118, 35, 31), ":/upgrade-eye.png"),
        Image("upgrade_encrpyt_image", (20, 180, 35, 31), ":/upgrade-barcode.png"),
        Label("upgrade_data_msg", (65, 51, 252, 60),
              '<html><head/><body><p><span style=" font-size:14px;">Protect your device 24/7 with </span>'
              '<span style=" font-size:14px; font-weight:600;">unlimited data protection</span></p></body></html>',
              sheet=grey("font-size: 12px;"), wrap=True),
        Label("upgrade_ads_msg", (65, 107, 251, 62),
              '<html><head/><body><p><span style=" font-size:14px; font-weight:600;">Stop ads from tracking you</span>'
              '<span style=" font-size:14px;"> and your browsing habits.</span></p></body></html>',
              sheet=message, wrap=True),
        Label("upgrade_encrypt_msg", (65, 161, 252, 70),
              '<html><head/><body><p><span style=" font-size:14px;">Secure your internet connection with</span>'
              '<span style=" font-size:14px; font-weight:600;"> bank-grade encryption</span></p></body></html>',
              sheet=message, wrap=True),
        Button("upgrade_btn", (24, 240, 291, 41), "UPGRADE NOW", sheet=solid("upgrade_btn", "green", 16, type_selector=True)),
    ])


def _over_pieces(prefix):
    return {
        "days": Label(prefix + "over_bandwidth_days_msg", (-20, 30, 346, 31), "<html><head/><body><p><br/></p></body></html>",
                      font=Font(family="Open Sans", size=11), sheet=grey(""), align="centre", wrap=True),
        "title": lambda text: Label(prefix + "over_bandwidth_title", (10, 6, 321, 111), text, sheet=grey("font-size: 24px;"),
                                    align="centre", wrap=True),
        "info": lambda text: Label(prefix + "over_bandwidth_info_msg", (19, 100, 301, 111), text,
                                   sheet=grey("font-size: 12px;"), align="centre", wrap=True),
        "upgrade": Button(prefix + "over_bandwidth_upgrade_btn", (20, 220, 301, 41), "UPGRADE NOW",
                          sheet=solid(prefix + "over_bandwidth_upgrade_btn", "green", 16)),
        "image": Image(prefix + "over_bandwidth_image", (0, 10, 345, 330), BACKGROUND, scaled=True),
    }


def over_bandwidth_page():
    p = _over_pieces("")
    return Page("free_over_bandwidth_page", sheet=page_bg("free_over_bandwidth_page"), children=[
        p["title"]("You've reached bandwidth limit!"),
        p["days"],
        p["info"]('<html><head/><body><p><span style=" font-size:12px;">Turn </span><span style=" font-size:12px; '
                  'font-weight:600;">OFF</span><span style=" font-size:12px;"> Quenvar to restore your internet '
                  'connection.</span></p><p><span style=" font-size:12px; font-weight:600;">Upgrade to Marrow VPN '
                  "(Unlimited) now, and never worry about limits again!</span></p></body></html>"),
        p["upgrade"],
        Button("over_bandwidth_turnoff_btn", (20, 280, 301, 41), "TURN OFF QUENVAR",
               sheet=solid("over_bandwidth_turnoff_btn", "red", 16)),
        p["image"],
    ], zorder=["over_bandwidth_image", "over_bandwidth_title", "over_bandwidth_days_msg", "over_bandwidth_info_msg",
               "over_bandwidth_upgrade_btn", "over_bandwidth_turnoff_btn"])


def oxbel_over_bandwidth_page():
    p = _over_pieces("oxbel_")
    return Page("free_oxbel_over_bandwidth_page", sheet=page_bg("free_oxbel_over_bandwidth_page"), children=[
        p["days"],
        p["info"]('<html><head/><body><p><span style=" font-size:12px;">Quenvar has been turned OFF.</p><p>You\u2019ll '
                  "receive another 250MB next month. You can continue using Quenvar by earning more data or upgrading "
                  "to Marrow VPN.</p></body></html>"),
        p["title"]("You've reached your monthly bandwidth limit."),
        p["upgrade"],
        Button("oxbel_over_bandwidth_earn_free_data_btn", (20, 280, 301, 41), "EARN FREE DATA",
               sheet=solid("oxbel_over_bandwidth_earn_free_data_btn", "grey-red", 16)),
        p["image"],
    ], zorder=["oxbel_over_bandwidth_days_msg", "oxbel_over_bandwidth_info_msg", "oxbel_over_bandwidth_title",
               "oxbel_over_bandwidth_image", "oxbel_over_bandwidth_earn_free_data_btn",
               "oxbel_over_bandwidth_upgrade_btn"])
