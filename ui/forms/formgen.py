"""Form generator: a Designer form (.ui) and the table the form tests read, from one description.

A form is described in Python as a tree of nodes (see qvUIMainMenuForm.py):

    Widget(cls, name, geometry, text=..., sheet=..., pixmap=..., ...)   a widget and its children
    Layout(cls, name, items, ...)                                      a layout inside a host widget
    Spacer(name, width, height, ...)                                   a spacer item of a layout

Children are created in list order, which is also their stacking order (bottom to top) unless
the widget gives `zorder`, the names of its children bottom to top, which the form raises in that
order after building them. A QStackedWidget's `pages` are added in list order; `current` is the
index it leaves current. A QScrollArea's `contents` is its scrolled widget.

Fonts: every widget below a widget with a font gets that font's family and point size written on it
unless it sets its own (see _with_inherited_font).

Texts: a plain Python string is translated (retranslateUi, under the form's context); Fixed("...")
is a sample value set once in setupUi and never translated; "" sets an empty text on every
retranslation. Style sheets and images are never translated.

write_ui() emits the Designer XML that uic turns into Ui_<form>; write_table() emits a C++ table
(every named object with its class, nearest named parent widget and geometry; stacking orders;
page orders and current pages; texts; the tab order) for the introspection tests.
"""

from xml.sax.saxutils import escape


class Fixed(str):
    """A text the form sets once, untranslated (a sample the window replaces at run time)."""


class Font:
    def __init__(self, family=None, size=None, bold=None, weight=None, underline=None):
        self.family, self.size, self.bold, self.weight, self.underline = family, size, bold, weight, underline


class Icon:
    """An icon: {mode_state: path}, mode_state among normaloff, normalon, activeon, selectedon."""

    def __init__(self, **files):
        self.files = files


class SizePolicy:
    def __init__(self, h, v, hstretch=0, vstretch=0):
        self.h, self.v, self.hstretch, self.vstretch = h, v, hstretch, vstretch


class Raw:
    """A property written as given: kind is the XML element (enum, set, number, bool, size...)."""

    def __init__(self, kind, value):
        self.kind, self.value = kind, value


# Keyword arguments of Widget and Layout that map straight to a property: keyword -> (property, kind).
SIMPLE_PROPERTIES = {
    "sheet": ("styleSheet", "sheet"),
    "text": ("text", "text"),
    "placeholder": ("placeholderText", "text"),
    "title": ("windowTitle", "text"),
    "pixmap": ("pixmap", "pixmap"),
    "deferred_pixmap": ("deferredPixmap", "path"),
    "icon": ("icon", "icon"),
    "icon_size": ("iconSize", "size"),
    "align": ("alignment", "set"),
    "wrap": ("wordWrap", "bool"),
    "scaled": ("scaledContents", "bool"),
    "flat": ("flat", "bool"),
    "auto_default": ("autoDefault", "bool"),
    "default": ("default", "bool"),
    "font": ("font", "font"),
    "size_policy": ("sizePolicy", "sizepolicy"),
    "min_size": ("minimumSize", "size"),
    "echo": ("echoMode", "enum"),
    "cursor": ("cursor", "cursor"),
    "mouse_tracking": ("mouseTracking", "bool"),
    "auto_fill": ("autoFillBackground", "bool"),
    "frame_shape": ("frameShape", "enum"),
    "frame_shadow": ("frameShadow", "enum"),
    "line_width": ("lineWidth", "number"),
    "current": ("currentIndex", "number"),
    "direction": ("layoutDirection", "enum"),
}

ALIGN = {
    "centre": "Qt::AlignCenter",
    "left": "Qt::AlignLeading|Qt::AlignLeft|Qt::AlignVCenter",
    "right": "Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter",
    "top": "Qt::AlignHCenter|Qt::AlignTop",
    "topleft": "Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop",
    "bottom": "Qt::AlignBottom|Qt::AlignHCenter",
}


class Node:
    def __init__(self, cls, name, props, extra):
        self.cls, self.name = cls, name
        self.props = []  # (property name, kind, value), in the order written
        for key, value in props.items():
            if value is None:
                continue
            if key not in SIMPLE_PROPERTIES:
                raise KeyError("%s: unknown keyword %s" % (name, key))
            prop, kind = SIMPLE_PROPERTIES[key]
            if key == "align":
                value = ALIGN[value]
            self.props.append((prop, kind, value))
        for prop, value in extra:
            self.props.append((prop, value.kind, value.value))

    def prop(self, name):
        for prop, _, value in self.props:
            if prop == name:
                return value
        return None


class Widget(Node):
    def __init__(self, cls, name, geometry=None, children=(), layout=None, pages=(), contents=None,
                 zorder=None, extra=(), **props):
        super().__init__(cls, name, props, extra)
        self.geometry = geometry
        self.children = list(children)
        self.layout = layout
        self.pages = list(pages)
        self.contents = contents
        self.zorder = zorder
        names = [c.name for c in self.children]
        if zorder is not None and sorted(zorder) != sorted(names):
            raise ValueError("%s: stacking %s does not name its children %s" % (name, zorder, names))


class Layout(Node):
    def __init__(self, cls, name, items, stretch=None, spacing=None, margins=None, constraint=None,
                 extra=()):
        super().__init__(cls, name, {}, extra)
        self.items, self.stretch = list(items), stretch
        if spacing is not None:
            self.props.append(("spacing", "number", spacing))
        if constraint is not None:
            self.props.append(("sizeConstraint", "enum", "QLayout::" + constraint))
        if margins is not None:
            for side, value in zip(("leftMargin", "topMargin", "rightMargin", "bottomMargin"), margins):
                if value is not None:
                    self.props.append((side, "number", value))


class Spacer:
    def __init__(self, name, width, height, orientation="Horizontal", size_type="Expanding"):
        self.name, self.width, self.height = name, width, height
        self.orientation, self.size_type = orientation, size_type


# ---------------------------------------------------------------------------------- .ui writer

def _value_xml(kind, value):
    if kind == "text":
        if isinstance(value, Fixed):
            return '<string notr="true">%s</string>' % escape(value) if value else '<string notr="true"/>'
        return "<string>%s</string>" % escape(value) if value else "<string/>"
    if kind == "sheet":
        return '<string notr="true">%s</string>' % escape(value)
    if kind == "bool":
        return "<bool>%s</bool>" % ("true" if value else "false")
    if kind == "number":
        return "<number>%d</number>" % value
    if kind == "enum":
        return "<enum>%s</enum>" % value
    if kind == "set":
        return "<set>%s</set>" % value
    if kind == "pixmap":
        return "<pixmap>%s</pixmap>" % escape(value)
    if kind == "path":
        return '<string notr="true">%s</string>' % escape(value)
    if kind == "cursor":
        return "<cursorShape>%s</cursorShape>" % value
    if kind == "size":
        return "<size><width>%d</width><height>%d</height></size>" % value
    if kind == "rect":
        return "<rect><x>%d</x><y>%d</y><width>%d</width><height>%d</height></rect>" % value
    if kind == "icon":
        icon = value if isinstance(value, Icon) else Icon(normaloff=value)
        parts = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in icon.files.items())
        return "<iconset>%s%s</iconset>" % (parts, escape(list(icon.files.values())[0]))
    if kind == "sizepolicy":
        return ('<sizepolicy hsizetype="%s" vsizetype="%s"><horstretch>%d</horstretch>'
                "<verstretch>%d</verstretch></sizepolicy>" % (value.h, value.v, value.hstretch, value.vstretch))
    if kind == "font":
        out = []
        if value.family is not None:
            out.append("<family>%s</family>" % value.family)
        if value.size is not None:
            out.append("<pointsize>%d</pointsize>" % value.size)
        if value.weight is not None:
            out.append("<weight>%d</weight>" % value.weight)
        if value.bold is not None:
            out.append("<bold>%s</bold>" % ("true" if value.bold else "false"))
        if value.underline is not None:
            out.append("<underline>%s</underline>" % ("true" if value.underline else "false"))
        return "<font>%s</font>" % "".join(out)
    raise ValueError(kind)


def _inherited_font(own, inherited):
    """The family and point size a widget passes to its children (its own, else its parent's)."""
    if inherited is None:
        inherited = Font()
    if own is None:
        return inherited
    return Font(family=own.family or inherited.family, size=own.size or inherited.size)


def _with_inherited_font(node, inherited):
    """The widget's properties with the family and point size it inherits written on it.

    Qt stops handing a parent's font down to a child once a style sheet is involved (a parent with
    a sheet, or a stack page that uic builds without a parent and adds to its stack after its
    children): such a child falls back to the application's font. The form means every widget
    below a font to inherit that font's family and size unless it sets its own (a size in the
    widget's style sheet still wins), so the generator writes them on each widget."""
    if inherited is None or (inherited.family is None and inherited.size is None):
        return node.props
    own = node.prop("font")
    font = Font(family=inherited.family, size=inherited.size) if own is None else Font(
        family=own.family or inherited.family, size=own.size or inherited.size, bold=own.bold,
        weight=own.weight, underline=own.underline)
    props = [p for p in node.props if p[0] != "font"]
    return props + [("font", "font", font)]


def _props_xml(node, out, indent, props=None):
    for prop, kind, value in (node.props if props is None else props):
        extra = ' stdset="0"' if prop in ("sizeHint", "isWrapping", "deferredPixmap") else ""  # no setter of that name
        out.append('%s<property name="%s"%s>%s</property>' % (indent, prop, extra, _value_xml(kind, value)))


def _widget_xml(w, out, indent, geometry=True, inherited=None):
    out.append('%s<widget class="%s" name="%s">' % (indent, w.cls, w.name))
    inner = indent + " "
    if geometry and w.geometry is not None:
        out.append('%s<property name="geometry">%s</property>' % (inner, _value_xml("rect", w.geometry)))
    _props_xml(w, out, inner, _with_inherited_font(w, inherited))
    passed = _inherited_font(w.prop("font"), inherited)
    if w.layout is not None:
        _layout_xml(w.layout, out, inner, passed)
    for child in w.children:
        _widget_xml(child, out, inner, inherited=passed)
    for page in w.pages:
        _widget_xml(page, out, inner, geometry=False, inherited=passed)
    if w.contents is not None:
        _widget_xml(w.contents, out, inner, inherited=passed)
    for name in w.zorder or []:
        out.append("%s<zorder>%s</zorder>" % (inner, name))
    out.append("%s</widget>" % indent)


def _layout_xml(layout, out, indent, inherited=None):
    stretch = ' stretch="%s"' % layout.stretch if layout.stretch else ""
    out.append('%s<layout class="%s" name="%s"%s>' % (indent, layout.cls, layout.name, stretch))
    inner = indent + " "
    _props_xml(layout, out, inner)
    for item in layout.items:
        out.append("%s<item>" % inner)
        if isinstance(item, Spacer):
            out.append('%s <spacer name="%s">' % (inner, item.name))
            out.append('%s  <property name="orientation"><enum>Qt::%s</enum></property>' % (inner, item.orientation))
            out.append('%s  <property name="sizeType"><enum>QSizePolicy::%s</enum></property>' % (inner, item.size_type))
            out.append('%s  <property name="sizeHint" stdset="0"><size><width>%d</width><height>%d</height></size>'
                       "</property>" % (inner, item.width, item.height))
            out.append("%s </spacer>" % inner)
        else:
            _widget_xml(item, out, inner + " ", geometry=False, inherited=inherited)
        out.append("%s</item>" % inner)
    out.append("%s</layout>" % indent)


def write_ui(form, tab_order, generator):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Generated by %s: edit the description there, not this file. -->" % generator,
           '<ui version="4.0">', " <class>%s</class>" % form.name]
    _widget_xml(form, out, " ")
    out.append(" <tabstops>")
    out.extend("  <tabstop>%s</tabstop>" % name for name in tab_order)
    out.append(" </tabstops>")
    out.append(" <resources/>")
    out.append(" <connections/>")
    out.append("</ui>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------- test table

def _walk(w, parent, placed, visit):
    """Calls visit(node, parent name, placed) for every named object below w, depth first."""
    for child in w.children:
        visit(child, w.name, placed)
        _walk(child, w.name, True, visit)
    for page in w.pages:
        visit(page, w.name, False)
        _walk(page, page.name, True, visit)
    if w.contents is not None:
        visit(w.contents, w.name, False)  # the scroll area sizes it
        _walk(w.contents, w.contents.name, True, visit)
    if w.layout is not None:
        visit(w.layout, w.name, False)
        for item in w.layout.items:
            if not isinstance(item, Spacer):
                visit(item, w.name, False)
                _walk(item, item.name, True, visit)


def _c(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    return '"%s"' % "".join(out)


def all_nodes(form):
    nodes = []
    _walk(form, form.name, True, lambda node, parent, placed: nodes.append((node, parent, placed)))
    return nodes


def write_table(form, tab_order, generator):
    nodes = all_nodes(form)
    names = [node.name for node, _, _ in nodes]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        raise ValueError("names used twice: %s" % duplicates)
    out = ["// Generated by %s from the form's description: the form tests' expectations." % generator,
           "// Every named object: name, class, nearest named parent widget, geometry (placed: fixed by",
           "// the form rather than by a layout or a stack).",
           "static const FormObject kFormObjects[] = {"]
    for node, parent, placed in nodes:
        g = getattr(node, "geometry", None) if placed else None
        out.append("    {%s, %s, %s, %s, %d, %d, %d, %d}," % (
            _c(node.name), _c(node.cls), _c(parent), "true" if g else "false", *(g or (0, 0, 0, 0))))
    out.append("};")
    out.append("// Children of each widget that gives an order, bottom to top (named widgets only).")
    out.append("static const FormStacking kFormStacking[] = {")
    for node, _, _ in [(form, None, None)] + nodes:
        if isinstance(node, Widget) and node.children:
            order = node.zorder or [c.name for c in node.children]
            out.append("    {%s, {%s}}," % (_c(node.name), ", ".join(_c(n) for n in order)))
    out.append("};")
    out.append("// Every stack: its pages in the order the form adds them, and the page it leaves current.")
    out.append("static const FormStack kFormStacks[] = {")
    for node, _, _ in nodes:
        if isinstance(node, Widget) and node.cls == "QStackedWidget":
            out.append("    {%s, {%s}, %d}," % (_c(node.name), ", ".join(_c(p.name) for p in node.pages),
                                              node.prop("currentIndex") or 0))
    out.append("};")
    out.append("// Texts after setupUi without a translation: name, property, text, translated.")
    out.append("static const FormText kFormTexts[] = {")
    for node, _, _ in [(form, None, None)] + nodes:
        for prop, kind, value in node.props:
            if kind == "text":
                out.append("    {%s, %s, %s, %s}," % (_c(node.name), _c(prop), _c(value),
                                                     "false" if isinstance(value, Fixed) else "true"))
    out.append("};")
    out.append("static const char* const kFormTabOrder[] = {%s};" % ", ".join(_c(n) for n in tab_order))
    return "\n".join(out) + "\n"
