// The form layer on Qt 6 Widgets, for Linux and other Unix systems.

#include "forms/forms.h"
#include "forms/qt/native.h"
#include "runtime/inout_error.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace forms {

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FromFileName(const std::string &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// A name is bytes; Qt holds in its strings only those that it can decode,
// and puts U+FFFD for the others, which then name another file or none.
std::optional<QString> HeldExactly(const std::string &name)
{
    const QString held = FromFileName(name);
    if (QFile::encodeName(held).toStdString() != name)
        return std::nullopt;
    return held;
}

// The folder itself, or the nearest one above it that Qt can hold exactly.
QString NearestHeldFolder(std::filesystem::path folder)
{
    for (;;) {
        if (const std::optional<QString> held = HeldExactly(folder.native()))
            return *held;
        if (folder == folder.parent_path())
            return {};
        folder = folder.parent_path();
    }
}

// A name that Qt's dialog gave with U+FFFD is kept only where it names
// what is there under those very bytes: the file, or a new file, of a name
// without U+FFFD, in a folder that is there. Otherwise it stands for bytes
// that Qt could not show.
bool KeptExactly(const QString &chosen)
{
    if (!chosen.contains(QChar::ReplacementCharacter))
        return true;
    const QFileInfo file(chosen);
    return file.exists()
           || (!file.fileName().contains(QChar::ReplacementCharacter) && QFileInfo(file.absolutePath()).isDir());
}

std::string ToFileName(const QString &name)
{
    return QFile::encodeName(name).toStdString();
}

std::string Join(const std::vector<std::string> &parts)
{
    std::string joined;
    for (const std::string &part : parts)
        joined += (joined.empty() ? "" : " ") + part;
    return joined;
}

// The local files that a drag carries; none when it carries anything else
// too (text, a web address).
std::vector<std::string> LocalFilesIn(const QMimeData *data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        // The bytes that the file manager sent: toLocalFile would put
        // U+FFFD for those that are not UTF-8.
        files.push_back(url.host().isEmpty()
                            ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString()
                            : ToFileName(url.toLocalFile()));
    }
    return files;
}

bool IsAltF4(const QKeyEvent *event)
{
    return event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier;
}

// Alt+F4 is the window manager's; without one, a dialog or message box of
// ours closes itself on it, as it does on Escape. The filter sits on the
// application, since a control may take every key it is given (the file
// dialog's name box does), and sees the key before the control in the
// window that has the focus.
class ClosesOnAltF4 : public QObject {
public:
    explicit ClosesOnAltF4(QWidget &window) : window_(window) { qApp->installEventFilter(this); }
    ClosesOnAltF4(const ClosesOnAltF4 &) = delete;
    ClosesOnAltF4 &operator=(const ClosesOnAltF4 &) = delete;
    ~ClosesOnAltF4() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !IsAltF4(static_cast<QKeyEvent *>(event)))
            return false;
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != &window_)
            return false;
        window_.close();
        return true;
    }

private:
    QWidget &window_;
};

// The form's window. It has no maximize button, and where a window manager
// maximizes it anyway (openbox does, on a double click on the title bar),
// it goes back to its designed size: its controls are placed by hand.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm &form) : form_(form)
    {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setAcceptDrops(true);
    }

    // Tells the form that it is shown once its window is on the screen,
    // placed by the window manager: a message box about the start-up (a
    // palette given on the command line) is then centred over it.
    void ReportShownWhenExposed()
    {
        QWindow *window = windowHandle();
        if (window && !window->isExposed()) {
            window->installEventFilter(this);
            return;
        }
        QTimer::singleShot(0, this, [this] { form_.Shown(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWindow *window = windowHandle();
        if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { form_.Shown(); });
        }
        return QWidget::eventFilter(watched, event);
    }

    // Refused here, the drag shows the pointer that says so.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (TakesDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dropEvent(QDropEvent *event) override
    {
        if (!TakesDrop(event->mimeData())) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // After the drop has been answered: the file manager waits for that,
        // and a message box may follow.
        QTimer::singleShot(0, this, [this, files = LocalFilesIn(event->mimeData())] { form_.FilesDropped(files); });
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
            QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); });
    }

    // Alt+F4 is the window manager's; without one, we close the window.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (IsAltF4(event))
            close();
        else
            QWidget::keyPressEvent(event);
    }

private:
    bool TakesDrop(const QMimeData *data) const
    {
        return form_.OnFileDrop && !QApplication::activeModalWidget() && !LocalFilesIn(data).empty();
    }

    TForm &form_;
};

// A push button that Return presses too, as in a dialog, and not Space only.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier)
            click();
        else
            QPushButton::keyPressEvent(event);
    }
};

} // namespace

// ---- The application object -------------------------------------------------

namespace {

// Qt's own options come before "--": after it, an argument is the
// program's even where Qt has an option of that name ("-reverse").
int EndOfToolkitOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--")
            return i;
    return argc;
}

// Neither an X nor a Wayland display, nor a platform chosen by hand: Qt
// would look for one in vain.
bool NoDisplay(int toolkitArgc, char **argv)
{
    for (int i = 1; i < toolkitArgc; ++i)
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
            return false;
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::string g_program;

void SayNoDisplay()
{
    std::fprintf(stderr, "%s: there is no display to show the window on\n", g_program.c_str());
}

// What Qt says while it starts, kept back until it is known to have
// started: a platform that fails (a display named but not there, a broken
// plugin) says why in these messages, and then Qt aborts.
struct StartMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<StartMessage> g_startMessages;
QtMessageHandler g_previousHandler = nullptr;

void PassOnStartMessages()
{
    for (const StartMessage &message : g_startMessages)
        g_previousHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
                          message.text);
    g_startMessages.clear();
}

// Qt's own words, ended with 1 rather than with the abort that a fatal
// message brings: a display was there to be looked for (NoDisplay), so
// they say more than "no display" would.
void KeepStartMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_startMessages.push_back({type == QtFatalMsg ? QtCriticalMsg : type, QByteArray(context.category), text});
    if (type == QtFatalMsg) {
        PassOnStartMessages();
        std::fflush(stderr);
        std::_Exit(1);
    }
}

} // namespace

struct TApplication::Native {
    // The arguments that Qt sees, which it must be able to keep.
    int argc = 0;
    std::vector<char *> argv;
    std::optional<QApplication> qt;
    // Qt's own texts in the desktop's language; gone before Qt is.
    std::optional<QTranslator> toolkitTexts;
};

TApplication::TApplication(int &argc, char **argv, const quillfen::runtime::CommandLine &commandLine)
    : native_(std::make_unique<Native>())
{
    using quillfen::runtime::CommandLineReading;
    using quillfen::runtime::ReadCommandLine;
    instance_ = this;
    if (commandLine.program.empty()) {
        native_->qt.emplace(argc, argv);
        return;
    }
    g_program = commandLine.program;
    // The help names Qt's options too, however it was asked for.
    const auto read = [&](const std::vector<std::string> &arguments) {
        CommandLineReading reading = ReadCommandLine(commandLine, arguments);
        if (reading.exitCode == 0 && reading.out.starts_with(commandLine.usage))
            reading.out += "\nQt's own options, such as -platform, work too.\n";
        return reading;
    };
    // --help and --version need no display: they are answered before Qt
    // starts where they come before anything else; the rest once Qt has
    // taken its own options out.
    if (const CommandLineReading reading = read(std::vector<std::string>(argv + 1, argv + argc));
        reading.exitCode == 0) {
        EndWith(reading);
        return;
    }
    // Without a display, Qt starts on its minimal platform, so that wrong
    // usage is still told apart from the missing display.
    const int toolkitArgc = EndOfToolkitOptions(argc, argv);
    const bool noDisplay = NoDisplay(toolkitArgc, argv);
    static char platform[] = "-platform", minimal[] = "minimal";
    native_->argv.assign(argv, argv + toolkitArgc);
    if (noDisplay)
        native_->argv.insert(native_->argv.end(), {platform, minimal});
    native_->argc = static_cast<int>(native_->argv.size());
    native_->argv.push_back(nullptr);

    g_previousHandler = qInstallMessageHandler(KeepStartMessage);
    native_->qt.emplace(native_->argc, native_->argv.data());
    qInstallMessageHandler(g_previousHandler);

    // What Qt left of its part, then everything from "--" on.
    std::vector<std::string> arguments(native_->argv.begin() + 1, native_->argv.begin() + native_->argc);
    arguments.insert(arguments.end(), argv + toolkitArgc, argv + argc);
    const CommandLineReading reading = read(arguments);
    if (reading.exitCode) {
        EndWith(reading);
    } else if (noDisplay) {
        SayNoDisplay();
        exitCode_ = 1;
    } else {
        PassOnStartMessages();
        operands_ = reading.operands;
    }
    g_startMessages.clear();
}

void TApplication::EndWith(const quillfen::runtime::CommandLineReading &reading)
{
    std::fwrite(reading.out.data(), 1, reading.out.size(), stdout);
    std::fwrite(reading.err.data(), 1, reading.err.size(), stderr);
    exitCode_ = reading.exitCode;
}

TApplication::~TApplication()
{
    instance_ = nullptr;
}

void TApplication::Initialize()
{
    title_ = ApplicationTitleFromPath(QCoreApplication::applicationFilePath().toStdString());
    // The program's icon, where its resources have one, as MAINICON is on
    // Windows.
    if (QFile::exists(QStringLiteral(":/MAINICON.png")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    // Forms designed for Tahoma keep its narrow metrics where it is missing.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    // The file dialogs and the standard buttons speak the desktop's
    // language, as the system's own do on Windows; the program's texts are
    // not Qt's and stay as they are. Where Qt has no translation for that
    // language, or none is installed, its texts stay English.
    native_->toolkitTexts.emplace();
    if (native_->toolkitTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&*native_->toolkitTexts);
    // Qt's own dialogs, also where the desktop offers its own through a
    // platform theme: GTK's file chooser shows a filter without its
    // patterns, and is not a widget that the window's tests can reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The program keeps no settings, and Qt's dialogs keep none for it: they
    // would write the folders visited to QtProject.conf in the user's
    // configuration folder. A user's settings go under /dev/null, where no
    // file can be made or found.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

int TApplication::Run()
{
    if (!mainForm_)
        return 1;
    if (!DesktopId.empty())
        QGuiApplication::setDesktopFileName(QString::fromStdString(DesktopId));
    mainForm_->Show();
    return QApplication::exec();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

// ---- Forms and controls ------------------------------------------------------

struct TForm::Native {
    explicit Native(TForm &form) : window(form) {}
    FormWindow window;
};

struct TControl::Native {
    QWidget *widget = nullptr; // owned by the form's window
};

QWidget *qt::WidgetOf(const TForm &form)
{
    return &form.GetNative().window;
}

QWidget *qt::WidgetOf(const TControl &control)
{
    return control.GetNative().widget;
}

TForm::TForm(const FormDescription &description) : description_(description), native_(std::make_unique<Native>(*this))
{
    QWidget &window = native_->window;
    window.setWindowTitle(FromUtf8(description.caption));
    window.setFont(QFont(FromUtf8(description.fontName), description.fontPoints));
    window.resize(description.clientWidth, description.clientHeight);
}

TForm::~TForm()
{
    Application().FormDestroyed(this);
}

void TForm::Show()
{
    // The tab order is the description's; the focus starts on the first
    // control in it that can take it.
    const std::vector<TControl *> tabOrder = TabOrder();
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(qt::WidgetOf(*tabOrder[i - 1]), qt::WidgetOf(*tabOrder[i]));
    native_->window.show();
    for (TControl *control : tabOrder)
        if (control->Enabled()) {
            control->SetFocus();
            break;
        }
    native_->window.ReportShownWhenExposed();
}

void TForm::Close()
{
    native_->window.close();
}

bool TForm::Visible() const
{
    return native_->window.isVisible();
}

TControl::TControl(TForm &owner, std::string_view name, ControlKind kind)
    : description_(owner.Describe(name, kind))
    , native_(std::make_unique<Native>())
{
    const Bounds &bounds = description_.bounds;
    QWidget *parent = qt::WidgetOf(owner);
    if (description_.kind == ControlKind::Button) {
        auto *button = new PushButton(FromUtf8(description_.text), parent);
        QObject::connect(button, &QPushButton::clicked, button, [this] { static_cast<TButton *>(this)->Click(); });
        native_->widget = button;
    } else {
        auto *label = new QLabel(FromUtf8(description_.text), parent);
        label->setTextFormat(Qt::PlainText);
        native_->widget = label;
    }
    native_->widget->setObjectName(FromUtf8(description_.name));
    native_->widget->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    native_->widget->setEnabled(description_.enabled);
    owner.Adopt(this);
}

TControl::~TControl() = default;

std::string TControl::Caption() const
{
    if (auto *button = qobject_cast<QAbstractButton *>(native_->widget))
        return button->text().toStdString();
    return static_cast<QLabel *>(native_->widget)->text().toStdString();
}

bool TControl::Enabled() const
{
    return native_->widget->isEnabled();
}

void TControl::SetEnabled(bool enabled)
{
    native_->widget->setEnabled(enabled);
}

bool TControl::Focused() const
{
    return native_->widget->hasFocus();
}

void TControl::SetFocus()
{
    native_->widget->setFocus(Qt::OtherFocusReason);
}

// ---- Dialogs and messages ----------------------------------------------------

bool TFileDialog::Execute()
{
    QStringList nameFilters;
    for (const FilterEntry &entry : ParseFilter(Filter)) {
        // Qt reads the patterns from the description's last parentheses.
        const QString description = FromUtf8(entry.description);
        const QString patterns = QStringLiteral("(%1)").arg(FromUtf8(Join(entry.patterns)));
        nameFilters << (description.endsWith(patterns) ? description : description + u' ' + patterns);
    }
    QFileDialog dialog(qt::WidgetOf(owner_));
    const ClosesOnAltF4 closes(dialog);
    dialog.setNameFilters(nameFilters);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind_ == Kind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    // A name with its folder opens that folder. One that Qt cannot hold
    // exactly is not offered as another name: the dialog opens in the
    // nearest folder that it can show.
    if (!FileName.empty()) {
        if (const std::optional<QString> held = HeldExactly(FileName))
            dialog.selectFile(*held);
        else
            dialog.setDirectory(NearestHeldFolder(AbsoluteFolderOf(FileName)));
    } else if (!InitialDir.empty()) {
        dialog.setDirectory(NearestHeldFolder(InitialDir));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Refused as the Windows dialogs refuse a name that they cannot keep.
    if (!KeptExactly(chosen)) {
        ShowMessageBox(&owner_, quillfen::runtime::InvalidNameMessage, Application().Title(), MessageIcon::Error);
        return false;
    }
    FileName = ToFileName(chosen);
    return true;
}

// On the name's bytes, which Qt's strings may not hold.
std::string AbsoluteFolderOf(const std::string &fileName)
{
    std::error_code error;
    const std::filesystem::path name(fileName);
    const std::filesystem::path absolute = name.is_absolute() ? name : std::filesystem::current_path(error) / name;
    if (error)
        return {}; // the dialog's default
    return absolute.lexically_normal().parent_path().native();
}

void ShowMessageBox(TForm *owner, std::string_view text, std::string_view caption, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, FromUtf8(caption),
                    FromUtf8(text), QMessageBox::Ok, owner ? qt::WidgetOf(*owner) : nullptr);
    const ClosesOnAltF4 closes(box);
    box.exec();
}

void ShowMessage(std::string_view text)
{
    // No owner: a box without one is centred on the screen.
    ShowMessageBox(nullptr, text, Application().Title(), MessageIcon::None);
}

} // namespace forms
