"""Menu page of the main window form: header, VPN switch, plan pages, map overlay, notification strip."""

from qvUIMainMenuStyles import Page, page_bg


def menu_page():
    return Page("menuPage", sheet=page_bg("menuPage"))
