#pragma once
// qvUI::UrlOpener: how the client opens what it shows the user outside itself (web pages, mail
// and message links, local pages and folders): the desktop's own opener, "xdg-open", found in the
// user's PATH, with the URL as its one argument (encoded, no shell), started by the system
// layer's launcher (qvSYSChildProcess.h) in a process group of its own with standard input from
// /dev/null. Qt's own opening (QDesktopServices' fallback) would start it with a process of Qt's;
// installed as the handler of every scheme the client opens, this object takes its place, so
// every QDesktopServices::openUrl of the client comes here. The opener (and a browser it may run
// in its place) is not waited for: the system layer's reaper collects it when it ends.
//
// Lives on the main thread (Qt calls handlers there); the client's main installs one for the
// program's life. Logger "ui".
#include <QObject>
#include <QUrl>

#include <string>

namespace qvUI {

class UrlOpener : public QObject {
    Q_OBJECT
public:
    static constexpr char kDesktopOpener[] = "xdg-open";
    // The schemes the client opens.
    static const char* const kSchemes[6];

    explicit UrlOpener(std::string program = kDesktopOpener, QObject* parent = nullptr);
    // Makes this object the handler of every scheme in kSchemes.
    void install();
    void uninstall();

public slots:
    // Starts the opener on `url`; false (and a WARN) when it could not start.
    bool open(const QUrl& url);

private:
    std::string program_;
};

}  // namespace qvUI
