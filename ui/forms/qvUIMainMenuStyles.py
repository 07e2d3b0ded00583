"""Style families and widget shorthands of the main window form (qvUIMainMenu).

The form repeats a few patterns: page backgrounds, one-rule label sheets, solid buttons with a
6 px corner radius in a few colour pairs, input fields and flat overlay buttons laid over a label.
"""

from formgen import Font, Widget

GREY = "#777777"
PAGE = "#f4f4f4"

# Solid button colour pairs: normal, pressed.
SOLID = {
    "green": ("#6ec572", "#589E5B"),
    "red": ("#e56f6f", "#B75959"),
    "grey": ("#777777", "#5F5F5F"),
    "grey-red": ("#777777", "#B75959"),
    "blue": ("#37b2ea", "#2C8EBB"),
    "wifi": ("#00B1E9", "#00B1E9"),
}

INPUT_SHEET = "QLineEdit, QLineEdit:focus { border-radius: 6px; border: none; font-size: 13px; }"
BOLD = Font(weight=75, bold=True)
OPEN_SANS = Font(family="Open Sans")


def page_bg(name, extra=""):
    return "QWidget#%s { background-color: %s;%s }" % (name, PAGE, (" " + extra) if extra else "")


def transparent_bg(name):
    return "QWidget#%s { background-color: transparent; }" % name


def label_sheet(declarations):
    return "QLabel { %s }" % declarations


def solid(name, family, px, type_selector=False, disabled=False, normal_first="", pressed_first=""):
    """A solid button's sheet; normal_first/pressed_first are declarations written first in a rule."""
    normal, pressed = SOLID[family]
    selector = "QPushButton" if type_selector else "QPushButton#" + name
    rule = "%s%s { %sbackground-color: %s; color: rgb(255, 255, 255); border-radius: 6px; font-size: %dpx; }"
    sheet = [rule % (selector, "", normal_first, normal, px), rule % (selector, ":pressed", pressed_first, pressed, px)]
    if disabled:
        sheet.append("QPushButton:disabled { background-color: #C0C0C0; color: rgb(255, 255, 255); "
                     "border-radius: 6px; font-size: 13px; }")
    return "\n".join(sheet)


def Label(name, geometry=None, text="", **kw):
    return Widget("QLabel", name, geometry, text=text, **kw)


# Pictures of about a page's size, on pages hidden at start: the form names them in the label's
# "deferredPixmap" property and the window decodes each when its label is first painted
# (qvUIDeferredPictures.h), so building the window decodes none of them.
DEFERRED = {":/background-tavlo.png", ":/common/offline_tavlo@2x.png", ":/offline-tavlo.png", ":/torrentstate-bg.png"}


def Image(name, geometry, path, **kw):
    if path in DEFERRED:
        return Widget("QLabel", name, geometry, text="", deferred_pixmap=path, **kw)
    return Widget("QLabel", name, geometry, text="", pixmap=path, **kw)


def Button(name, geometry=None, text="", **kw):
    return Widget("QPushButton", name, geometry, text=text, **kw)


def Overlay(name, geometry, **kw):
    """A flat button without text over a label, so that the label's text can be clicked."""
    return Widget("QPushButton", name, geometry, text="", flat=True, **kw)


def Page(name, children=(), sheet=None, **kw):
    return Widget("QWidget", name, None, children=children, sheet=sheet, **kw)


def Line(name, geometry):
    return Widget("QFrame", name, geometry, frame_shape="QFrame::HLine", frame_shadow="QFrame::Sunken")


def Host(name, geometry, layout, **kw):
    return Widget("QWidget", name, geometry, layout=layout, **kw)
