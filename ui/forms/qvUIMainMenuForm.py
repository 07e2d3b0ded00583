#!/usr/bin/env python3
"""The main window form qvUIMainMenu: the frame, its page tree and tab order.

    qvUIMainMenuForm.py --ui FILE        writes the Designer form (ui/forms/qvUIMainMenu.ui is its output)
    qvUIMainMenuForm.py --table FILE     writes the C++ table of the form tests
    qvUIMainMenuForm.py --check FILE     fails when FILE differs from what --ui would write

The pages live in qvUIMainMenuPages.py (full-window pages), qvUIMainMenuPlans.py (menu and plan
pages) and qvUIMainMenuRewards.py (reward pages); formgen.py writes both outputs.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from formgen import Font, Icon, Raw, Widget, write_table, write_ui  # noqa: E402
import qvUIMainMenuPages as pages  # noqa: E402
import qvUIMainMenuPlans as plans  # noqa: E402
from qvUIMainMenuStyles import Button, Image  # noqa: E402

GENERATOR = "ui/forms/qvUIMainMenuForm.py"

TAB_ORDER = ["settings", "email_edit", "password_edit", "login_signin_btn", "registerButton", "forgot_btn",
             "loginButton", "closeButton", "thirdparty_pushbutton", "signup_btn"]


def form():
    stack = Widget("QStackedWidget", "stackedWidget", (0, 74, 346, 395),
                   sheet="QLabel { line-height: 2px; }\nQStackedWidget { background-color: #f4f4f4; }",
                   font=Font(family="Open Sans", size=14), frame_shape="QFrame::NoFrame",
                   frame_shadow="QFrame::Plain", line_width=0, current=10,
                   pages=[plans.menu_page(), pages.welcome_page(), pages.login_page(), pages.register_page(),
                          pages.about_page(), pages.no_internet_page(), pages.hotspot_page(),
                          pages.wifi_security_page(""), pages.proxy_auth_page(), pages.wifi_security_page("1"),
                          pages.connecting_page()])
    children = [
        Button("settings", (279, 25, 48, 35), icon=Icon(normaloff=":/settings.png"), icon_size=(47, 40), flat=True,
               auto_default=False, default=False),
        Image("quenvar_label", (0, 14, 346, 60), ":/blue-bar", align="centre"),
        stack,
        Button("regions", (204, 23, 71, 40), icon=Icon(normaloff=":/optimized"), icon_size=(65, 39), flat=True),
        Image("region_arrow", (260, 42, 12, 7), ":/arrow", align="centre"),
        Image("top_arrow", (0, -2, 346, 20), ":/toparrow"),
        Image("bottom_arrow", (0, 462, 346, 20), ":/bottomarrow"),
    ]
    return Widget("QWidget", "qvUIMainMenu", (0, 0, 346, 479), children=children,
                  zorder=["quenvar_label", "settings", "stackedWidget", "region_arrow", "regions", "bottom_arrow",
                          "top_arrow"],
                  extra=[("windowModality", Raw("enum", "Qt::NonModal"))],
                  # The window's own sheet, in place before its pages are made (setting it once they
                  # exist restyles every widget of the window).
                  # The name a window manager and a task bar show; also what retranslateUi sets.
                  title="Quenvar VPN",
                  sheet="QWidget#qvUIMainMenu{ background-color: #f4f4f4;} QPushButton::menu-indicator{ image:url(test.png)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ui")
    parser.add_argument("--table")
    parser.add_argument("--check")
    args = parser.parse_args()
    tree = form()
    ui = write_ui(tree, TAB_ORDER, GENERATOR)
    if args.ui:
        with open(args.ui, "w", encoding="utf-8") as out:
            out.write(ui)
    if args.table:
        with open(args.table, "w", encoding="utf-8") as out:
            out.write(write_table(tree, TAB_ORDER, GENERATOR))
    if args.check:
        with open(args.check, encoding="utf-8") as current:
            if current.read() != ui:
                sys.exit("%s is not what %s writes: run it with --ui %s" % (args.check, GENERATOR, args.check))
    return 0


if __name__ == "__main__":
    sys.exit(main())
