#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace forms {

enum class MessageIcon { None, Error };

// A modal message box owned by owner, with one OK button.
void ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, MessageIcon icon);

// A modal notice with the application title as its caption, no icon and one
// "OK" button, centred on the screen.
void ShowMessage(const QString &text);

// Turns a filter of "description|pattern" pairs, patterns split by ";",
// into the name filters of a Qt file dialog.
QStringList NameFiltersFrom(const QString &filter);

// A file dialog that remembers the name last chosen in it and offers it
// again. The desktop's own dialog is used where it has one.
class TFileDialog {
public:
    QString Filter;
    QString FileName;

    // Shows the dialog modally. False when the user cancels.
    bool Execute();

protected:
    enum class Kind { Open, Save };
    TFileDialog(QWidget *owner, Kind kind) : owner_(owner), kind_(kind) {}

private:
    QWidget *owner_;
    Kind kind_;
};

// Opens a file. A typed name need not exist: whoever opens it says so.
class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QWidget *owner) : TFileDialog(owner, Kind::Open) {}
};

// Picks a name to save to. It asks nothing when the file exists and adds no
// extension.
class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(QWidget *owner) : TFileDialog(owner, Kind::Save) {}
};

} // namespace forms
