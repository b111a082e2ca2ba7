#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <utility>

class QWidget;

namespace forms {

// The title for a program: its executable's file name without the folder,
// cut at the first ".", with every letter after the first in lower case.
QString ApplicationTitleFromPath(const QString &executablePath);

// The application object: it starts the program's forms in order and shows
// what goes wrong in them.
class TApplication {
public:
    TApplication(int &argc, char **argv);
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;
    ~TApplication();

    void Initialize();
    // Qt gives every top-level window its own task bar entry already; the
    // main form owns it, as asked here.
    void SetMainFormOnTaskBar(bool value) { mainFormOnTaskBar_ = value; }
    bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }

    // Creates a form; the first one created is the main form (the next one
    // is, once that is gone).
    template <typename Form>
    void CreateForm(std::unique_ptr<Form> &form)
    {
        form = std::make_unique<Form>();
        if (!mainForm_)
            mainForm_ = form.get();
    }
    QWidget *MainForm() const { return mainForm_; }

    // Shows the main form and runs the event loop until it closes.
    int Run();

    const QString &Title() const { return title_; }

    // The exception box: the message, with a full stop added when it ends in
    // a letter or digit, under the application title with the error icon.
    void ShowException(const std::exception &error) const;

private:
    QApplication qtApplication_;
    QString title_;
    QPointer<QWidget> mainForm_;
    bool mainFormOnTaskBar_ = false;
};

// The one application object, as long as it lives.
TApplication &Application();

// Wraps an event handler so that an exception leaving it is shown in the
// exception box instead of crossing Qt's event loop, which cannot take it.
// The program then goes on as before.
template <typename Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)]() mutable {
        try {
            handler();
        } catch (const std::exception &error) {
            Application().ShowException(error);
        }
    };
}

// The message with a full stop added when its last character sorts after
// ".", as letters and digits do.
QString WithFullStop(QString message);

} // namespace forms
