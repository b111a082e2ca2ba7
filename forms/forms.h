#pragma once

// Our form layer: the application object, forms built from a description,
// push buttons, labels, file dialogs and message boxes. Nothing here names a
// toolkit; a back end (forms/qt or forms/win32, chosen by the build) makes
// them real. Texts and file names are 8-bit strings: UTF-8, or the bytes
// that the file system knows a name by.

#include "runtime/arguments.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// ---- Describing a form ---------------------------------------------------------

// A rectangle in pixels at 96 dots per inch, in the form's client area.
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Bounds &, const Bounds &) = default;
};

enum class ControlKind { Button, Label };

struct ControlDescription {
    std::string_view name;
    ControlKind kind;
    Bounds bounds;
    std::string_view text;
    int tabOrder = -1; // buttons: their place in the tab order, from 0
    bool enabled = true;
};

struct FormDescription {
    std::string_view caption;
    int clientWidth = 0; // pixels at 96 dots per inch
    int clientHeight = 0;
    std::string_view fontName;
    int fontPoints = 0;
    std::span<const ControlDescription> controls;
};

// ---- Forms and controls ------------------------------------------------------

// What an event handler is told its event came from.
class TObject {
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;
};

class TControl;
class TButton;

// A top-level window built from its description, with the controls that
// are declared as its members. The description must outlive the form: it is
// meant to be a constant of the program.
class TForm : public TObject {
public:
    explicit TForm(const FormDescription &description);
    ~TForm() override;

    // Shows the window, with the focus on the first usable control in the
    // tab order.
    void Show();
    // Runs each time Show has put the window on the screen.
    std::function<void(TObject *sender)> OnShow;
    // Files dropped on the window, by their local names. Without a handler,
    // the window takes no drops; it never takes one while a dialog or
    // message box of ours is open, nor anything but local files.
    std::function<void(TObject *sender, const std::vector<std::string> &files)> OnFileDrop;

    // Closes the window as its close button does. Closing the main form ends
    // TApplication::Run.
    void Close();
    bool Visible() const;

    const FormDescription &Description() const { return description_; }
    const std::vector<TControl *> &Controls() const { return controls_; }
    // The controls that Tab moves among, in the order that it does.
    std::vector<TControl *> TabOrder() const;

    // Once the form's class has made its controls: each control that the
    // description has was made, and lies within the client area, where it
    // can be seen. Throws std::logic_error naming the control otherwise.
    void CheckBuilt() const;

    // What the back end reports: the window is shown; files were dropped on
    // it. An exception from the handler is shown in the exception box.
    void Shown();
    void FilesDropped(const std::vector<std::string> &files);

    struct Native;
    Native &GetNative() const { return *native_; }

private:
    friend class TControl;
    // The description of the control of that name, which must be of that
    // kind; throws std::logic_error naming the control otherwise.
    const ControlDescription &Describe(std::string_view name, ControlKind kind) const;
    void Adopt(TControl *control) { controls_.push_back(control); }

    const FormDescription &description_;
    std::vector<TControl *> controls_;
    std::unique_ptr<Native> native_;
};

// A control of a form, made from the form's description of the control of
// that name.
class TControl : public TObject {
public:
    ~TControl() override;

    const ControlDescription &Description() const { return description_; }
    std::string Caption() const; // the text that the control shows
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Focused() const;
    void SetFocus();

    struct Native;
    Native &GetNative() const { return *native_; }

protected:
    // kind is the one that the control's class makes: the form's
    // description must agree.
    TControl(TForm &owner, std::string_view name, ControlKind kind);

private:
    const ControlDescription &description_;
    std::unique_ptr<Native> native_;
};

class TButton : public TControl {
public:
    TButton(TForm &owner, std::string_view name) : TControl(owner, name, ControlKind::Button) {}

    std::function<void(TObject *sender)> OnClick;

    // What a press of the button does, however it came: nothing while the
    // button is disabled; otherwise OnClick runs, and an exception that
    // leaves it is shown in the exception box.
    void Click();
};

class TLabel : public TControl {
public:
    TLabel(TForm &owner, std::string_view name) : TControl(owner, name, ControlKind::Label) {}
};

// ---- Dialogs and messages ----------------------------------------------------

// A file dialog that offers the name last chosen in it again, in that name's
// folder.
class TFileDialog : public TObject {
public:
    // "description|pattern|description|pattern...", patterns split by ";".
    std::string Filter;
    std::string FileName;
    // The folder to open in while FileName is empty; empty: the system's
    // default, the working folder on Linux.
    std::string InitialDir;

    // Shows the dialog modally. False when the user cancels, and when the
    // name chosen is not one that the system's names can hold exactly: that
    // is refused with runtime::InvalidNameMessage. Where the toolkit cannot
    // show FileName or InitialDir exactly, it opens in the nearest folder
    // above them that it can.
    bool Execute();

protected:
    enum class Kind { Open, Save };
    TFileDialog(TForm &owner, Kind kind) : owner_(owner), kind_(kind) {}

private:
    TForm &owner_;
    Kind kind_;
};

// Opens a file. A typed name need not exist: whoever opens it says so.
class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(TForm &owner) : TFileDialog(owner, Kind::Open) {}
};

// Picks a name to save to. It asks nothing when the file exists and adds no
// extension.
class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(TForm &owner) : TFileDialog(owner, Kind::Save) {}
};

// The absolute folder that holds the file of that name, for InitialDir: a
// relative name is taken from the working folder.
std::string AbsoluteFolderOf(const std::string &fileName);

enum class MessageIcon { None, Error };

// A modal message box owned by owner (none: centred on the screen), with
// one OK button.
void ShowMessageBox(TForm *owner, std::string_view text, std::string_view caption, MessageIcon icon);

// A modal notice with the application title as its caption, no icon and one
// "OK" button, centred on the screen.
void ShowMessage(std::string_view text);

// ---- The application object -------------------------------------------------

class TApplication {
public:
    // Takes the toolkit's own options, and then the program's, out of the
    // command line. A program without a CommandLine takes none of its own.
    TApplication(int &argc, char **argv, const quillfen::runtime::CommandLine &commandLine = {});
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;
    ~TApplication();

    // Set when the program is to end before it shows anything, with
    // ExitCode: --help or --version was answered, the command line was
    // wrong, or there is no display to show a window on.
    bool Terminated() const { return exitCode_.has_value(); }
    int ExitCode() const { return exitCode_.value_or(0); }
    // The command line's operands: UTF-8 on Windows, file names as the
    // system gives them elsewhere.
    const std::vector<std::string> &Operands() const { return operands_; }

    void Initialize();
    // Every top-level window of ours owns its task bar button already; the
    // main form then owns the program's.
    bool MainFormOnTaskBar = false;
    // The program's id on the desktop (its desktop entry's name), so that
    // its windows are matched with its entry and icon. Where the desktop has
    // no such thing, it is not used.
    std::string DesktopId;

    // Creates a form; the first one created is the main form (the next one
    // is, once that is gone). A form that cannot be built (its class and
    // its description disagree: see TForm::CheckBuilt) is shown in the
    // exception box and left null; Run then ends at once, with 1, when there
    // is no main form.
    template <typename Form>
    void CreateForm(std::unique_ptr<Form> &form)
    {
        try {
            auto made = std::make_unique<Form>();
            made->CheckBuilt();
            form = std::move(made);
        } catch (const std::exception &error) {
            ShowException(error);
            return;
        }
        if (!mainForm_)
            mainForm_ = form.get();
    }
    TForm *MainForm() const { return mainForm_; }

    // Shows the main form and handles events until it is closed.
    int Run();
    // Handles the events that are waiting, then returns.
    void ProcessMessages();

    const std::string &Title() const { return title_; }

    // The exception box: the message, with a full stop added when its last
    // character sorts after ".", under the application title with the error
    // icon.
    void ShowException(const std::exception &error) const;

    struct Native;

private:
    friend class TForm;
    friend TApplication &Application();
    void FormDestroyed(TForm *form);

    static TApplication *instance_;

    // What a command line that ends the program at once prints.
    void EndWith(const quillfen::runtime::CommandLineReading &reading);

    std::unique_ptr<Native> native_;
    std::string title_;
    TForm *mainForm_ = nullptr;
    std::optional<int> exitCode_;
    std::vector<std::string> operands_;
};

// The one application object, as long as it lives.
TApplication &Application();

// ---- Rules shared by the back ends ------------------------------------------

// The title for a program: its executable's file name without the folder,
// cut at the first ".", with every letter after the first in lower case.
std::string ApplicationTitleFromPath(std::string_view executablePath);

struct FilterEntry {
    std::string description;
    std::vector<std::string> patterns;

    friend bool operator==(const FilterEntry &, const FilterEntry &) = default;
};

// The entries of a "description|pattern" filter; an entry without its
// pattern is dropped.
std::vector<FilterEntry> ParseFilter(std::string_view filter);

} // namespace forms
