// qvjourneyprobe: a Qt "generic" plugin that lets the journey test see and use the real client
// program as a user would, without a line of test code in the program. Qt loads it into
// QuenvarVPN when the environment names it (QT_PLUGIN_PATH=<folder holding generic/>,
// QT_QPA_GENERIC_PLUGINS=qvjourneyprobe); it then
//   - trusts the PEM file QV_PROBE_CA in Qt's default TLS settings (the accounts site's web
//     pages are Qt's own requests; the web API's CA is the installed tree's root.pem), and
//   - answers one line for every line on the Unix socket QV_PROBE_SOCKET (the test is its only
//     peer; the socket is made in the test's own folder).
//
// Commands (names are object names or class names of the client's widgets):
//   ping                      "ok"
//   windows                   the visible top-level windows, "<class>/<object name>" separated by " "
//   page                      the main window's current page (its "stackedWidget")
//   text <name>               the text of a label, button or line edit
//   state <name>              "visible=<0|1> enabled=<0|1> checked=<0|1>" of a widget
//   type <name> <text>        clicks into the line edit, clears it and types the text key by key
//   click <name>              clicks the middle of the visible widget (after the reply)
//   close <name>              closes the top-level window, as its close button does
//   hide <name>               hides the top-level window
//   winid <name>              the X window of the widget's top-level window, in decimal
//   tray                      "available=<0|1> visible=<0|1> embedded=<0|1> icon=<hash> tip=<tooltip>"
//   menu                      every action of every menu, "<menu>:<text>[*][(off)][(hidden)]" by "|"
//                             ("*": checked, "(off)": disabled, "(hidden)": not shown)
//   trigger <text>            triggers the first enabled action whose text begins so, in any menu
//                             (after the reply)
//   grab <file>               the whole screen, tray included, as a PNG
// Unknown names answer "missing"; a widget that is not visible answers "hidden".
//
// Widgets are found among the top-level windows; menus and the tray icon (objects without a
// parent) through Qt's object hooks, which the plugin chains in before the client builds them.
// Only objects of the GUI thread are kept, and they are looked at on the GUI thread only.
#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <mutex>
#include <set>
#include <thread>

extern quintptr qtHookData[];

namespace {

// Qt's object hooks (QtCore's private qhooks_p.h, stable through Qt 5).
enum HookIndex { kAddQObject = 3, kRemoveQObject = 4 };
using ObjectCallback = void (*)(QObject*);

std::mutex gLock;
// GUI-thread objects alive; guarded by gLock. Never destroyed: Qt destroys some of its objects
// in exit handlers that run after this library's static destructors, and each of them still
// passes through the remove hook.
std::set<QObject*>& gObjects = *new std::set<QObject*>;
std::thread::id gGuiThread;
ObjectCallback gNextAdd = nullptr;
ObjectCallback gNextRemove = nullptr;

void added(QObject* object) {
    if (std::this_thread::get_id() == gGuiThread) {
        std::lock_guard<std::mutex> guard(gLock);
        gObjects.insert(object);
    }
    if (gNextAdd) gNextAdd(object);
}

void removed(QObject* object) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gObjects.erase(object);
    }
    if (gNextRemove) gNextRemove(object);
}

template <typename T>
QList<T*> objectsOf() {
    std::set<QObject*> objects;
    {
        std::lock_guard<std::mutex> guard(gLock);
        objects = gObjects;
    }
    QList<T*> found;
    for (QObject* object : objects) {
        if (T* typed = qobject_cast<T*>(object)) found.append(typed);
    }
    return found;
}

QString nameOf(const QObject* object) {
    return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char('/') + object->objectName();
}

QString plainText(QString text) { return text.remove(QLatin1Char('&')).replace(QLatin1Char('\n'), QLatin1String("\\n")); }

// A top-level window by class or object name, or a widget by object name (then class name) inside one.
QWidget* widgetNamed(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name || QLatin1String(top->metaObject()->className()) == name) return top;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QWidget* inner = top->findChild<QWidget*>(name)) return inner;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QWidget* inner : top->findChildren<QWidget*>()) {
            if (QLatin1String(inner->metaObject()->className()) == name) return inner;
        }
    }
    return nullptr;
}

// The client's tray icon: the one shown, else the one with a picture (a program may hold more).
QSystemTrayIcon* trayIcon() {
    QSystemTrayIcon* found = nullptr;
    for (QSystemTrayIcon* icon : objectsOf<QSystemTrayIcon>()) {
        if (icon->isVisible()) return icon;
        if (!found || (found->icon().isNull() && !icon->icon().isNull())) found = icon;
    }
    return found;
}

QString trayState() {
    QSystemTrayIcon* icon = trayIcon();
    if (!icon) return QStringLiteral("missing");
    const QImage picture = icon->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QByteArray bytes(reinterpret_cast<const char*>(picture.constBits()), static_cast<int>(picture.sizeInBytes()));
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
    return QStringLiteral("available=%1 visible=%2 embedded=%3 icon=%4 tip=%5")
        .arg(QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0)
        .arg(icon->isVisible() ? 1 : 0)
        .arg(icon->geometry().isEmpty() ? 0 : 1)
        .arg(picture.isNull() ? QStringLiteral("none") : hash)
        .arg(plainText(icon->toolTip()));
}

QString menus() {
    QStringList items;
    for (QMenu* menu : objectsOf<QMenu>()) {
        const QString menuName = menu->objectName().isEmpty() ? plainText(menu->title()) : menu->objectName();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || action->text().isEmpty()) continue;
            items << menuName + QLatin1Char(':') + plainText(action->text()) + (action->isChecked() ? "*" : "") +
                         (action->isEnabled() ? "" : "(off)") + (action->isVisible() ? "" : "(hidden)");
        }
    }
    return items.join(QLatin1Char('|'));
}

QAction* actionNamed(const QString& text) {
    for (QMenu* menu : objectsOf<QMenu>()) {
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && plainText(action->text()).startsWith(text)) return action;
        }
    }
    return nullptr;
}

class Probe : public QObject {
public:
    explicit Probe(const QString& socketPath) {
        QFile::remove(socketPath);
        connect(&server_, &QLocalServer::newConnection, this, &Probe::accept);
        if (!server_.listen(socketPath)) qWarning("qvjourneyprobe: cannot listen on %s", qPrintable(socketPath));
    }

private:
    void accept() {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    const QString line = QString::fromUtf8(peer->readLine()).trimmed();
                    peer->write((answer(line) + QLatin1Char('\n')).toUtf8());
                    peer->flush();
                }
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    }

    QString answer(const QString& line) {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        const QString name = argument.section(QLatin1Char(' '), 0, 0);
        if (command == QLatin1String("ping")) return QStringLiteral("ok");
        if (command == QLatin1String("windows")) {
            QStringList shown;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && !top->isMinimized()) shown << nameOf(top);
            }
            shown.sort();
            return shown.join(QLatin1Char(' '));
        }
        if (command == QLatin1String("page")) {
            auto* stack = qobject_cast<QStackedWidget*>(widgetNamed(QStringLiteral("stackedWidget")));
            return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QStringLiteral("missing");
        }
        if (command == QLatin1String("tray")) return trayState();
        if (command == QLatin1String("menu")) return menus();
        if (command == QLatin1String("grab")) {
            QScreen* screen = QGuiApplication::primaryScreen();
            return screen && screen->grabWindow(0).save(argument, "PNG") ? QStringLiteral("ok") : QStringLiteral("failed");
        }
        if (command == QLatin1String("trigger")) {
            QPointer<QAction> action = actionNamed(argument);
            if (!action) return QStringLiteral("missing");
            QTimer::singleShot(0, this, [action] {
                if (action) action->trigger();
            });
            return QStringLiteral("ok");
        }
        QWidget* widget = widgetNamed(name);
        if (!widget) return QStringLiteral("missing");
        if (command == QLatin1String("text")) {
            if (auto* label = qobject_cast<QLabel*>(widget)) return plainText(label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) return plainText(button->text());
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) return plainText(edit->text());
            return QStringLiteral("missing");
        }
        if (command == QLatin1String("state")) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            return QStringLiteral("visible=%1 enabled=%2 checked=%3")
                .arg(widget->isVisible() ? 1 : 0)
                .arg(widget->isEnabled() ? 1 : 0)
                .arg(button && button->isChecked() ? 1 : 0);
        }
        if (command == QLatin1String("close")) return widget->close() ? QStringLiteral("ok") : QStringLiteral("refused");
        if (command == QLatin1String("winid")) return QString::number(widget->window()->winId());
        if (command == QLatin1String("hide")) {
            widget->hide();
            return QStringLiteral("ok");
        }
        if (!widget->isVisible()) return QStringLiteral("hidden");
        if (command == QLatin1String("type")) {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            if (!edit) return QStringLiteral("missing");
            QTest::mouseClick(edit, Qt::LeftButton);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, argument.section(QLatin1Char(' '), 1));
            return QStringLiteral("ok");
        }
        if (command == QLatin1String("click")) {
            // After the reply: a click may open a modal window with its own event loop.
            QPointer<QWidget> target = widget;
            QTimer::singleShot(0, this, [target] {
                if (target) QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
            });
            return QStringLiteral("ok");
        }
        return QStringLiteral("unknown");
    }

    QLocalServer server_;
};

void trust(const QString& caFile) {
    if (caFile.isEmpty()) return;
    QSslConfiguration settings = QSslConfiguration::defaultConfiguration();
    settings.addCaCertificates(QSslCertificate::fromPath(caFile));
    QSslConfiguration::setDefaultConfiguration(settings);
}

}  // namespace

class JourneyProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "qvJNYProbe.json")
public:
    QObject* create(const QString&, const QString&) override {
        gGuiThread = std::this_thread::get_id();
        gNextAdd = reinterpret_cast<ObjectCallback>(qtHookData[kAddQObject]);
        gNextRemove = reinterpret_cast<ObjectCallback>(qtHookData[kRemoveQObject]);
        qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&removed);
        trust(qEnvironmentVariable("QV_PROBE_CA"));
        return new Probe(qEnvironmentVariable("QV_PROBE_SOCKET"));
    }
};

#include "qvJNYProbe.moc"
