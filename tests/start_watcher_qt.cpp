// Built into the window program for the tests that start it (the program's
// own main, unchanged): once Qt has started, it watches the widgets and
// prints on standard output what the window showed at first, then closes
// the window. See WhatTheWindowShows in process.h. A second line gives the
// desktop file name that the program told Qt, by which a Wayland desktop
// matches its windows with its entry and icon: "desktop: NAME".

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kPatienceMs = 5000;

void Say(const QString &what)
{
    std::printf("%s\n", what.toUtf8().constData());
    std::fflush(stdout);
}

// Closes every window: message boxes first, then the form, which ends the
// program as its close button does.
void CloseAll()
{
    Say("desktop: " + QGuiApplication::desktopFileName());
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            box->done(QMessageBox::Ok);
    QTimer::singleShot(0, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                widget->close();
    });
}

void Watch()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, [timer, waited] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(widget)) {
                Say("message: " + box->text());
                timer->stop();
                CloseAll();
                return;
            }
            if (auto *button = widget->findChild<QPushButton *>(QStringLiteral("Button3"));
                button && button->isEnabled()) {
                Say(QStringLiteral("unlocked"));
                timer->stop();
                CloseAll();
                return;
            }
        }
        if (waited.elapsed() > kPatienceMs) {
            Say(QStringLiteral("nothing"));
            timer->stop();
            CloseAll();
        }
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)
