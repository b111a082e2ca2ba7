// The form layer on Qt 6 Widgets, for Linux and other Unix systems.

#include "forms/forms.h"
#include "forms/qt/native.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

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

// The form's window. It has no maximize button, and where a window manager
// maximizes it anyway (openbox does, on a double click on the title bar),
// it goes back to its designed size: its controls are placed by hand.
class FormWindow : public QWidget {
public:
    FormWindow()
    {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
            QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); });
    }

    // Alt+F4 is the window manager's; without one, we close the window.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier)
            close();
        else
            QWidget::keyPressEvent(event);
    }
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

struct TApplication::Native {
    Native(int &argc, char **argv) : qt(argc, argv) {}
    QApplication qt;
};

TApplication::TApplication(int &argc, char **argv)
    : native_(std::make_unique<Native>(argc, argv))
{
    instance_ = this;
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
}

int TApplication::Run()
{
    if (!DesktopId.empty())
        QGuiApplication::setDesktopFileName(QString::fromStdString(DesktopId));
    if (mainForm_)
        mainForm_->Show();
    return QApplication::exec();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

// ---- Forms and controls ------------------------------------------------------

struct TForm::Native {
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

TForm::TForm(const FormDescription &description)
    : description_(description)
    , native_(std::make_unique<Native>())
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
}

void TForm::Close()
{
    native_->window.close();
}

bool TForm::Visible() const
{
    return native_->window.isVisible();
}

TControl::TControl(TForm &owner, std::string_view name)
    : description_(owner.Describe(name))
    , native_(std::make_unique<Native>())
{
    const Bounds &bounds = description_.bounds;
    QWidget *parent = qt::WidgetOf(owner);
    if (description_.kind == ControlKind::Button) {
        auto *button = new PushButton(FromUtf8(description_.text), parent);
        QObject::connect(button, &QPushButton::clicked, button,
                         [this] { static_cast<TButton *>(this)->Click(); });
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
    dialog.setNameFilters(nameFilters);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind_ == Kind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!FileName.empty())
        dialog.selectFile(FromFileName(FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = ToFileName(dialog.selectedFiles().constFirst());
    return true;
}

void ShowMessageBox(TForm *owner, std::string_view text, std::string_view caption, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, FromUtf8(caption),
                    FromUtf8(text), QMessageBox::Ok, owner ? qt::WidgetOf(*owner) : nullptr);
    box.exec();
}

void ShowMessage(std::string_view text)
{
    // No owner: a box without one is centred on the screen.
    ShowMessageBox(nullptr, text, Application().Title(), MessageIcon::None);
}

} // namespace forms
