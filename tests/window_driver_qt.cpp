// The window tests' driver for the Qt back end: offscreen, with Qt's own
// dialogs answered as they appear.

#include "window_driver.h"

#include "test_support.h"

#include "app/Unit1.h"
#include "core/palette.h"
#include "forms/forms.h"
#include "forms/qt/native.h"
#include "runtime/inout_error.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iterator>

std::string MakeReadOnlyFolder();

namespace quillfen::testing {

namespace {

std::string g_readOnlyFolder;
// The user's configuration folder for this run, where Qt would keep
// settings (XDG_CONFIG_HOME).
const TempFolder *g_configFolder = nullptr;

SeenModal Look(QWidget *modal)
{
    SeenModal seen;
    seen.caption = modal->windowTitle().toStdString();
    if (const QWidget *owner = modal->parentWidget(); owner && owner->window()->isVisible())
        seen.owner = owner->window()->windowTitle().toStdString();
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        seen.kind = dialog->acceptMode() == QFileDialog::AcceptSave ? ModalKind::SaveDialog : ModalKind::OpenDialog;
        for (const QString &filter : dialog->nameFilters())
            seen.filters.push_back(filter.toStdString());
        seen.folder = QFile::encodeName(dialog->directory().absolutePath()).toStdString();
        if (!dialog->selectedFiles().isEmpty())
            seen.offeredName = QFile::encodeName(dialog->selectedFiles().constFirst()).toStdString();
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        seen.kind = ModalKind::Message;
        seen.text = box->text().toStdString();
        seen.errorIcon = box->icon() == QMessageBox::Critical;
        for (QAbstractButton *button : box->buttons())
            seen.buttons.push_back(button->text().remove(u'&').toStdString());
    }
    return seen;
}

// A key as the keyboard gives it: to the target's window, which hands it
// to the target as the focused widget, so that every filter on the way
// sees it as it sees a real key.
void PressOn(QWidget *target, Key key)
{
    if (target != target->window())
        target->setFocus(Qt::OtherFocusReason);
    QWindow *window = target->window()->windowHandle();
    const auto click = [&](Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (window)
            QTest::keyClick(window, code, modifiers);
        else
            QTest::keyClick(target, code, modifiers);
    };
    switch (key) {
    case Key::Tab:
        click(Qt::Key_Tab);
        break;
    case Key::Space:
        click(Qt::Key_Space);
        break;
    case Key::Return:
        click(Qt::Key_Return);
        break;
    case Key::Escape:
        click(Qt::Key_Escape);
        break;
    case Key::AltF4:
        click(Qt::Key_F4, Qt::AltModifier);
        break;
    }
}

// The focused widget of that window, which keys go to.
QWidget *KeyTarget(QWidget *window)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && focus->window() == window ? focus : window;
}

void Respond(QWidget *modal, const Answer &answer)
{
    auto *dialog = qobject_cast<QDialog *>(modal);
    switch (answer.action) {
    case Answer::Action::Press:
        if (answer.inNameBox) {
            auto *nameBox = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            EXPECT_NE(nameBox, nullptr) << "no file dialog's name box";
            if (nameBox) {
                nameBox->setFocus(Qt::MouseFocusReason);
                PressOn(nameBox, answer.key);
                return;
            }
        }
        PressOn(KeyTarget(modal), answer.key);
        return;
    case Answer::Action::Choose:
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            // selectFile leaves the name box as it is while it has the
            // focus (Qt 6.8 gives it the focus at once): the focus goes, as
            // on a click into the dialog's list.
            if (QWidget *focus = files->focusWidget())
                focus->clearFocus();
            files->selectFile(QFile::decodeName(QByteArray::fromStdString(answer.fileName)));
            static_cast<QDialog *>(files)->accept(); // QFileDialog hides it
            return;
        }
        break;
    case Answer::Action::Cancel:
        break;
    case Answer::Action::Ok:
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        break;
    }
    if (dialog)
        dialog->reject();
    else
        modal->close();
}

// The options that a button paints itself with, which QPushButton keeps to
// itself and its subclasses.
struct ButtonOptions : QPushButton {
    static void Of(const QPushButton &button, QStyleOptionButton &option)
    {
        (button.*&ButtonOptions::initStyleOption)(&option);
    }
};

class QtDriver : public WindowDriver {
public:
    void ShowAndActivate(forms::TForm &form) override
    {
        form.Show();
        QWidget *window = forms::qt::WidgetOf(form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // What the form does once it is on the screen, as the event loop
        // would run it.
        QApplication::processEvents();
    }

    std::vector<SeenModal> Answering(std::vector<Answer> answers, const std::function<void()> &action) override
    {
        std::deque<Answer> left(answers.begin(), answers.end());
        std::vector<SeenModal> seen;
        // A modal window is answered once, even if it is still on the
        // screen at the next tick, as a window whose close the platform
        // carries out later is; the Win32 driver does the same. One that is
        // still there a second later ignored its answer: it is closed here,
        // and said to have stayed open.
        struct Answered {
            QPointer<QWidget> modal;
            std::size_t seen;
            QElapsedTimer since;
        };
        std::vector<Answered> answered;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (const auto done =
                    std::ranges::find_if(answered, [&](const Answered &earlier) { return earlier.modal == modal; });
                done != answered.end()) {
                if (done->since.elapsed() > 1000 && !seen[done->seen].stayedOpen) {
                    seen[done->seen].stayedOpen = true;
                    if (auto *dialog = qobject_cast<QDialog *>(modal))
                        dialog->reject();
                    else
                        modal->close();
                }
                return;
            }
            answered.push_back({modal, seen.size(), {}});
            answered.back().since.start();
            seen.push_back(Look(modal));
            Answer answer = Cancel();
            if (!left.empty()) {
                answer = std::move(left.front());
                left.pop_front();
            }
            if (answer.whileShown)
                answer.whileShown();
            Respond(modal, answer);
        });
        timer.start(5);
        QWidget *active = QApplication::activeWindow();
        action();
        // As a window manager does: the window that the modal windows
        // belonged to is active again, with its focus where it was.
        if (active && active->isVisible() && QApplication::activeWindow() != active) {
            active->activateWindow();
            (void)QTest::qWaitForWindowActive(active);
        }
        EXPECT_TRUE(left.empty()) << left.size() << " expected modal windows did not appear";
        return seen;
    }

    void Click(forms::TButton &button) override { QTest::mouseClick(forms::qt::WidgetOf(button), Qt::LeftButton); }

    void SendClickMessage(forms::TButton &button) override
    {
        Q_EMIT static_cast<QPushButton *>(forms::qt::WidgetOf(button))->clicked(false);
    }

    // A drag that enters the window and is dropped there. The drop is sent
    // whatever the window said to the drag: it must refuse it again.
    void DropFiles(forms::TForm &form, const std::vector<std::string> &paths) override
    {
        // The names' own bytes, as a file manager's list of URLs has them.
        QList<QUrl> urls;
        for (const std::string &path : paths)
            urls << QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
        QMimeData data;
        data.setUrls(urls);
        QWidget *window = forms::qt::WidgetOf(form);
        // Qt gives drags only to a window that takes drops.
        ASSERT_TRUE(window->acceptDrops());
        const QPointF centre = window->rect().center();
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        QApplication::processEvents();
    }

    void Press(forms::TForm &form, Key key) override
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : forms::qt::WidgetOf(form);
        PressOn(target, key);
        QApplication::processEvents();
    }

    Size ClientSize(const forms::TForm &form) override
    {
        const QSize size = forms::qt::WidgetOf(form)->size();
        return {size.width(), size.height()};
    }

    forms::Bounds PixelBounds(const forms::TControl &control) override
    {
        const QRect rect = forms::qt::WidgetOf(control)->geometry();
        return {rect.x(), rect.y(), rect.width(), rect.height()};
    }

    // Qt lays out in device-independent pixels; it scales them itself.
    int Dpi(const forms::TForm &) override { return 96; }

    int TextWidth(const forms::TControl &control) override
    {
        QWidget *widget = forms::qt::WidgetOf(control);
        return widget->fontMetrics().horizontalAdvance(QString::fromStdString(control.Caption()));
    }

    // What the text is drawn into, and cut at: a label's contents, a
    // button's face inside the frame that the style draws. The size a
    // button asks for is no measure of that, and grows with Qt's versions.
    int RoomForText(const forms::TControl &control) override
    {
        QWidget *widget = forms::qt::WidgetOf(control);
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->contentsRect().width() - 2 * label->margin();
        auto *button = qobject_cast<QPushButton *>(widget);
        if (!button)
            return widget->width();
        QStyleOptionButton option;
        ButtonOptions::Of(*button, option);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }

    bool MoveToScreenOfDpi(forms::TForm &, int) override { return false; }

    bool HasMaximizeButton(const forms::TForm &form) override
    {
        return forms::qt::WidgetOf(form)->windowFlags() & Qt::WindowMaximizeButtonHint;
    }

    bool HasMinimizeButton(const forms::TForm &form) override
    {
        return forms::qt::WidgetOf(form)->windowFlags() & Qt::WindowMinimizeButtonHint;
    }

    void RequestMaximize(forms::TForm &form) override
    {
        forms::qt::WidgetOf(form)->setWindowState(Qt::WindowMaximized);
        QTest::qWait(50);
    }

    bool Maximized(const forms::TForm &form) override
    {
        return forms::qt::WidgetOf(form)->windowState() & Qt::WindowMaximized;
    }

    std::vector<std::string> OpenWindows() override
    {
        std::vector<std::string> captions;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible())
                captions.push_back(window->windowTitle().toStdString());
        return captions;
    }
};

// Where Liberation Sans is missing, fontconfig falls back to DejaVu Sans,
// which is wider: the labels leave room for it too.
TEST(QtWindowTest, LabelsFitTheFallbackFontWithRoomToSpare)
{
    const QFont fallback(QStringLiteral("DejaVu Sans"), 8);
    if (QFontInfo(fallback).family() != fallback.family())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const QFontMetrics metrics(fallback);
    TForm2 form;
    for (const forms::TLabel *label : {&form.Label1, &form.Label2})
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(label->Caption())) + 16,
                  label->Description().bounds.width)
            << label->Caption();
}

// Qt's own texts in the dialogs follow the desktop's language and ours do
// not: window_test runs in English, and once more on a German desktop, where
// every shared case checks the window's own texts too.
TEST(QtWindowTest, TheSaveDialogSpeaksTheDesktopsLanguageAroundOurTexts)
{
    const struct {
        QLocale::Language language;
        const char *translation; // Qt's, for that language
        const char *cancel;
    } cases[] = {
        {QLocale::C, nullptr, "Cancel"},
        {QLocale::English, nullptr, "Cancel"},
        {QLocale::German, "qtbase_de.qm", "Abbrechen"},
    };
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [](const auto &known) { return known.language == QLocale().language(); });
    if (c == std::end(cases))
        GTEST_SKIP() << "no texts known for " << QLocale().name().toStdString() << "; run with LANG=de_DE.UTF-8";
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (c->translation && !QFile::exists(translations + u'/' + QLatin1String(c->translation)))
        GTEST_SKIP() << "Qt's translation " << c->translation << " is not in " << translations.toStdString()
                     << " (qt6-translations-l10n)";

    TForm2 form;
    QString cancel, filterShown;
    const std::vector<SeenModal> seen = Driver().Answering(
        {WhileShown(Cancel(),
                    [&] {
                        QWidget *dialog = QApplication::activeModalWidget();
                        auto *box = dialog->findChild<QDialogButtonBox *>();
                        cancel = box->button(QDialogButtonBox::Cancel)->text();
                        filterShown = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))->currentText();
                    })},
        [&] { form.SaveDialog1.Execute(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ModalKind::SaveDialog);
    EXPECT_EQ(cancel.remove(u'&').toStdString(), c->cancel);
    EXPECT_EQ(filterShown.toStdString(), PaletteTypeName);
}

// The program keeps no settings. Left to itself, each of Qt's file
// dialogs writes the folders it visited to QtProject.conf in the user's
// configuration folder as it closes, and opens in the last one next time.
// Nor are they kept anywhere else where they could be read again.
TEST(QtWindowTest, TheDialogsKeepNoSettings)
{
    TForm2 form;
    TempFolder visited;
    WriteBytes(visited.Path() / "pal0-good.dat", NumberedPaletteBytes());
    const std::vector<SeenModal> seen = Driver().Answering({Choose(visited / "pal0-good.dat"), Cancel()}, [&] {
        form.OpenDialog1.Execute();
        form.SaveDialog1.Execute();
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(g_configFolder->Names(), std::set<std::string>{});
    const QSettings dialogs(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_EQ(dialogs.allKeys(), QStringList{}) << dialogs.fileName().toStdString();
}

// A name is bytes, and Qt's strings hold only those that are UTF-8; it
// lists the others with U+FFFD in place of the bytes that it could not read.
// A palette in such a folder loads from its own name, the dialogs then open
// in the nearest folder that they can show, and a name that stands for bytes
// that Qt could not read is refused rather than taken for another file.
TEST(QtWindowTest, NamesThatAreNotUtf8AreKeptOrRefused)
{
    const TempFolder folder;
    const std::string latin1 = folder / "pal\xe9";            // "palé" in Latin-1
    const std::string asListed = folder / "pal\xef\xbf\xbd";  // as Qt lists it
    const std::string withFffd = folder / "real\xef\xbf\xbd"; // a name that has U+FFFD
    std::filesystem::create_directory(latin1);
    std::filesystem::create_directory(withFffd);
    WriteBytes(latin1 + "/pal0-1.dat", NumberedPaletteBytes());
    WriteBytes(folder / "pal0-\xe9.dat", Filled(1024, 0x44));
    TForm2 form;
    Driver().ShowAndActivate(form);

    ASSERT_EQ(Driver().Answering({}, [&] { Driver().DropFiles(form, {latin1 + "/pal0-1.dat"}); }),
              std::vector<SeenModal>{});
    ASSERT_TRUE(form.Button3.Enabled());
    EXPECT_EQ(SourcePalette[1], NumberedEntry(1));
    for (forms::TButton *button : {&form.Button3, &form.Button1}) {
        const std::vector<SeenModal> seen = Driver().Answering({Cancel()}, [&] { Driver().Click(*button); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].folder, Utf8Of(folder.Path())) << button->Caption();
    }

    const std::string refused(runtime::InvalidNameMessage);
    const struct {
        forms::TButton *button;
        std::string chosen;
        std::string shows;  // the message that follows the dialog
        std::string writes; // the file that the save makes, if any
    } cases[] = {
        {&form.Button3, asListed + "/pal0-sky", refused, ""},
        {&form.Button3, folder / "pal0-\xef\xbf\xbd.dat", refused, ""},
        {&form.Button1, folder / "pal0-\xef\xbf\xbd.dat", refused, ""},
        {&form.Button3, withFffd + "/pal0-sky", std::string(ConvertedNotice), withFffd + "/pal0-sky.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button->Caption() + ": " + c.chosen);
        const std::vector<SeenModal> seen =
            Driver().Answering({Choose(c.chosen), Ok()}, [&] { Driver().Click(*c.button); });
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, c.shows);
        if (!c.writes.empty()) {
            EXPECT_SAME_PALETTE(ReadBytes(c.writes), SkyBytesOf(NumberedPaletteBytes()));
        }
    }
    EXPECT_EQ(SourcePalette[1], NumberedEntry(1)) << "a refused name loaded nothing";
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pal\xe9", "pal0-\xe9.dat", "real\xef\xbf\xbd"}));
    EXPECT_EQ(NamesIn(latin1), std::set<std::string>{"pal0-1.dat"});
}

// Only local files are taken: a drag of anything else is refused on entry,
// which is what makes the pointer say so.
TEST(QtWindowTest, OnlyLocalFilesAreTakenWhileDragged)
{
    const auto textOnly = [] {
        auto *data = new QMimeData;
        data->setText(QStringLiteral("pal0-1.dat"));
        return data;
    };
    const auto withUrls = [](QList<QUrl> urls) {
        auto *data = new QMimeData;
        data->setUrls(urls);
        return data;
    };
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/pal0-1.dat"));
    const QUrl web(QStringLiteral("https://example.com/pal0-1.dat"));
    const struct {
        const char *what;
        QMimeData *data;
        bool taken;
    } cases[] = {
        {"a local file", withUrls({local}), true},
        {"two local files (refused only once dropped)", withUrls({local, local}), true},
        {"text", textOnly(), false},
        {"a web address", withUrls({web}), false},
        {"a local file with a web address", withUrls({local, web}), false},
    };
    TForm2 form;
    const auto taken = [&](const QMimeData *data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(forms::qt::WidgetOf(form), &enter);
        return enter.isAccepted();
    };
    for (const auto &c : cases) {
        const std::unique_ptr<QMimeData> data(c.data);
        EXPECT_EQ(taken(data.get()), c.taken) << c.what;
    }
    // A form without a handler for drops takes none.
    form.OnFileDrop = nullptr;
    const std::unique_ptr<QMimeData> file(withUrls({local}));
    EXPECT_FALSE(taken(file.get())) << "a local file, with no handler";
}

// A dialog that has had no name and no folder opens in the working folder.
TEST(QtWindowTest, AFreshDialogOpensInTheWorkingFolder)
{
    TForm2 form;
    const std::vector<SeenModal> seen = Driver().Answering({Cancel(), Cancel()}, [&] {
        form.OpenDialog1.Execute();
        form.SaveDialog1.Execute();
    });
    ASSERT_EQ(seen.size(), 2u);
    for (const SeenModal &dialog : seen)
        EXPECT_EQ(dialog.folder, std::filesystem::current_path().string());
}

} // namespace

WindowDriver &Driver()
{
    static QtDriver driver;
    return driver;
}

std::string InexactName()
{
    return {};
}

std::string RefusedSaveName()
{
    return g_readOnlyFolder + "/pal0-sky";
}

} // namespace quillfen::testing

int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    // Before Qt starts any thread: a private mount needs a single thread.
    quillfen::testing::g_readOnlyFolder = MakeReadOnlyFolder();
    // Before Qt reads where the user's settings go; and so nothing of these
    // runs reaches the real one.
    const quillfen::testing::TempFolder configFolder;
    quillfen::testing::g_configFolder = &configFolder;
    ::setenv("XDG_CONFIG_HOME", configFolder.Path().c_str(), 1);
    // The offscreen platform says this of every dialog; it tells us nothing.
    static const QtMessageHandler defaultHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("does not support propagateSizeHints")))
            defaultHandler(type, context, message);
    });
    forms::TApplication application(argc, argv);
    application.Initialize();
    return RUN_ALL_TESTS();
}
