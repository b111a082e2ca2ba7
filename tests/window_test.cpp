// The real main window, offscreen, with Qt's own dialogs answered by the test.

#include "test_support.h"

#include "app/Unit1.h"
#include "core/palette.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "runtime/fault_injection.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

namespace {

using quillfen::testing::NumberedPaletteBytes;
using quillfen::testing::ReadBytes;
using quillfen::testing::TempFolder;
using quillfen::testing::WriteBytes;

// Set up by main() before Qt starts: a folder that the test may not write in.
std::string g_readOnlyFolder;

// The executable is named so that the title rule has something to do.
const QString kTitle = QStringLiteral("Quillfen_window");
const QString kConverted = QStringLiteral("Converted! Now open the Sky Texture with this palette.");

struct SeenBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;

    bool operator==(const SeenBox &) const = default;
};

void PrintTo(const SeenBox &box, std::ostream *out)
{
    *out << "box \"" << box.text.toStdString() << "\" captioned \"" << box.caption.toStdString() << "\", icon "
         << box.icon << ", buttons " << box.buttons.join(u',').toStdString();
}

SeenBox ErrorBox(const QString &text)
{
    return {text, kTitle, QMessageBox::Critical, {QStringLiteral("OK")}};
}

// Answers the modal windows that appear while it lives, one step each, in
// order. A modal window with no step left is noted and closed.
class ModalAnswers {
public:
    using Step = std::function<void(QWidget *)>;

    explicit ModalAnswers(std::initializer_list<Step> steps) : steps_(steps)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }
    ~ModalAnswers()
    {
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " expected dialogs did not appear";
        EXPECT_TRUE(unexpected_.isEmpty()) << "unexpected: " << unexpected_.join(u';').toStdString();
    }

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (steps_.empty()) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            unexpected_ << QStringLiteral("%1 \"%2\"").arg(modal->metaObject()->className(), box ? box->text() : "");
            modal->close();
            return;
        }
        const Step step = steps_.front();
        steps_.pop_front();
        step(modal);
    }

    std::deque<Step> steps_;
    QStringList unexpected_;
    QTimer timer_;
};

template <typename Dialog>
Dialog *Expect(QWidget *modal)
{
    auto *dialog = qobject_cast<Dialog *>(modal);
    if (!dialog) {
        ADD_FAILURE() << "expected a " << Dialog::staticMetaObject.className() << ", got "
                      << modal->metaObject()->className();
        modal->close();
    }
    return dialog;
}

ModalAnswers::Step ChooseFile(const std::string &path, QStringList *offered = nullptr)
{
    return [=](QWidget *modal) {
        if (auto *dialog = Expect<QFileDialog>(modal)) {
            if (offered)
                *offered = dialog->selectedFiles();
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it
        }
    };
}

ModalAnswers::Step Cancel(QStringList *offered = nullptr)
{
    return [=](QWidget *modal) {
        if (auto *dialog = Expect<QFileDialog>(modal)) {
            if (offered)
                *offered = dialog->selectedFiles();
            dialog->reject();
        }
    };
}

ModalAnswers::Step ReadBox(SeenBox &seen)
{
    return [&seen](QWidget *modal) {
        if (auto *box = Expect<QMessageBox>(modal)) {
            seen = {box->text(), box->windowTitle(), box->icon(), {}};
            for (QAbstractButton *button : box->buttons())
                seen.buttons << button->text().remove(u'&');
            box->button(QMessageBox::Ok)->click();
        }
    };
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quillfen::SourcePalette = {};
        forms::Application().CreateForm(form);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        openButton = form->findChild<QPushButton *>(QStringLiteral("Button1"));
        saveButton = form->findChild<QPushButton *>(QStringLiteral("Button3"));
        ASSERT_TRUE(openButton && saveButton);
        WriteBytes(folder.Path() / "pal0-good.dat", NumberedPaletteBytes());
    }

    void TearDown() override
    {
        form.reset();
        QApplication::processEvents();
        for (QWidget *window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible()) << "left open: " << window->metaObject()->className();
    }

    void Click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    void Load(const std::string &path)
    {
        ModalAnswers answers{ChooseFile(path)};
        Click(openButton);
    }

    std::unique_ptr<TForm2> form;
    QPushButton *openButton = nullptr;
    QPushButton *saveButton = nullptr;
    TempFolder folder;
};

TEST_F(WindowTest, StartsWithOnlyOpenPaletteUsable)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quillfen"));
    EXPECT_EQ(form->size(), QSize(263, 71));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);

    EXPECT_TRUE(openButton->isEnabled());
    EXPECT_FALSE(saveButton->isEnabled());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), openButton);

    // A greyed-out button does nothing.
    ModalAnswers none{};
    Click(saveButton);
}

TEST_F(WindowTest, EveryTextFitsItsControl)
{
    for (QPushButton *button : {openButton, saveButton}) {
        EXPECT_FALSE(button->text().contains(u'&')) << "no accelerator keys";
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    }
    for (QLabel *label : form->findChildren<QLabel *>())
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
}

TEST_F(WindowTest, EachLoadOutcomeIsShownAndAGoodLoadStaysUnlocked)
{
    WriteBytes(folder.Path() / "pal0-short.dat", quillfen::testing::Filled(1000, 0x11));
    WriteBytes(folder.Path() / "pal0-unreadable.dat", quillfen::testing::Filled(1024, 0x22));

    Load(folder / "pal0-good.dat");
    EXPECT_TRUE(saveButton->isEnabled());

    const struct {
        std::string file;
        QString message;
        std::optional<quillfen::runtime::InjectedFault> fault;
    } cases[] = {
        {"pal0-short.dat", QStringLiteral("Invalid Palette Size"), {}},
        {"pal0-typed-but-missing.dat", QStringLiteral("Cannot Open Palette"), {}},
        {"pal0-unreadable.dat", QStringLiteral("Palette Read Error"),
         quillfen::runtime::InjectedFault{.call = quillfen::runtime::FileCall::Read, .byteLimit = 512}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::optional<quillfen::runtime::ScopedFault> fault;
        if (c.fault)
            fault.emplace(*c.fault);
        SeenBox seen;
        {
            ModalAnswers answers{ChooseFile(folder / c.file), ReadBox(seen)};
            Click(openButton);
        }
        EXPECT_EQ(seen, ErrorBox(c.message));
        EXPECT_TRUE(saveButton->isEnabled()) << "a failed load keeps the palette";
    }
    EXPECT_EQ(quillfen::SourcePalette[0], quillfen::testing::NumberedEntry(0));
}

TEST_F(WindowTest, CancellingEitherDialogChangesNothing)
{
    {
        ModalAnswers answers{Cancel()};
        Click(openButton);
    }
    EXPECT_FALSE(saveButton->isEnabled());

    Load(folder / "pal0-good.dat");
    {
        ModalAnswers answers{Cancel()};
        Click(saveButton);
    }
    EXPECT_TRUE(saveButton->isEnabled());
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-good.dat"});
}

TEST_F(WindowTest, SavingWritesTheSkyPaletteAndAFailedSaveIsShown)
{
    Load(folder / "pal0-good.dat");

    SeenBox seen;
    {
        ModalAnswers answers{ChooseFile(folder / "pal0-sky"), ReadBox(seen)};
        Click(saveButton);
    }
    EXPECT_EQ(seen, (SeenBox{kConverted, kTitle, QMessageBox::NoIcon, {QStringLiteral("OK")}}));
    const quillfen::testing::Bytes written = ReadBytes(folder.Path() / "pal0-sky.dat");
    const quillfen::testing::Bytes source = NumberedPaletteBytes();
    ASSERT_EQ(written.size(), quillfen::PaletteFileSize);
    EXPECT_TRUE(std::equal(source.begin() + 112 * 4, source.end(), written.begin()));
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 112 * 4, written.begin() + 144 * 4));

    // The exception box, and no success notice after it.
    {
        ModalAnswers answers{ChooseFile(g_readOnlyFolder + "/pal0-sky"), ReadBox(seen)};
        Click(saveButton);
    }
    EXPECT_EQ(seen, ErrorBox(QStringLiteral("File access denied.")));

    // The window goes on working.
    {
        ModalAnswers answers{ChooseFile(folder / "pal0-again"), ReadBox(seen)};
        Click(saveButton);
    }
    EXPECT_EQ(seen.text, kConverted);
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-again.dat"), written);
}

TEST_F(WindowTest, DialogsFilterPalettesAndRememberTheLastName)
{
    const std::string good = folder / "pal0-good.dat";
    QStringList filters;
    {
        ModalAnswers answers{[&](QWidget *modal) {
            if (auto *dialog = Expect<QFileDialog>(modal)) {
                filters = dialog->nameFilters();
                EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
                ChooseFile(good)(modal);
            }
        }};
        Click(openButton);
    }
    EXPECT_EQ(filters, QStringList{QStringLiteral("Vellomar Palette (pal0-*.dat)")});

    QStringList offered;
    {
        ModalAnswers answers{Cancel(&offered)};
        Click(openButton);
    }
    EXPECT_EQ(offered, QStringList{QString::fromStdString(good)});

    // Saving over an existing file asks nothing, and the dialog adds no suffix.
    WriteBytes(folder.Path() / "pal0-sky.dat", quillfen::testing::Filled(7, 0x33));
    SeenBox seen;
    {
        ModalAnswers answers{[&](QWidget *modal) {
                                 if (auto *dialog = Expect<QFileDialog>(modal)) {
                                     EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
                                     EXPECT_EQ(dialog->nameFilters(), filters);
                                     EXPECT_EQ(dialog->defaultSuffix(), QString());
                                     ChooseFile(folder / "pal0-sky.dat")(modal);
                                 }
                             },
                             ReadBox(seen)};
        Click(saveButton);
    }
    EXPECT_EQ(seen.text, kConverted);
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-sky.dat").size(), 7u) << "the name chosen was pal0-sky.dat";
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-sky.dat.dat").size(), quillfen::PaletteFileSize);
    {
        ModalAnswers answers{Cancel(&offered)};
        Click(saveButton);
    }
    EXPECT_EQ(offered, QStringList{QString::fromStdString(folder / "pal0-sky.dat")});
}

// ---- The layer's own rules ---------------------------------------------------

TEST(FormsTest, TheTitleIsTheExecutableNameUpToTheFirstDot)
{
    const struct {
        const char *path;
        const char *title;
    } cases[] = {
        {"/usr/bin/quillfen", "quillfen"},
        {"C:/Tools/QUILLFEN.EXE", "Quillfen"},
        {"/opt/My.Tool.bin", "My"},
        {"/a.b/Sky2Pal", "Sky2pal"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(forms::ApplicationTitleFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
    EXPECT_EQ(forms::Application().Title(), kTitle);
}

TEST(FormsTest, AFullStopFollowsMessagesThatEndInALetterOrDigit)
{
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"File access denied", "File access denied."},
        {"I/O error 1005", "I/O error 1005."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // "?" sorts after "."
        {"Wait!", "Wait!"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(forms::WithFullStop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(FormsTest, FiltersBecomeQtNameFilters)
{
    const struct {
        const char *filter;
        QStringList nameFilters;
    } cases[] = {
        {"Vellomar Palette (pal0-*.dat)|pal0-*.dat", {"Vellomar Palette (pal0-*.dat)"}},
        {"Palettes|*.dat;*.pal|All files|*", {"Palettes (*.dat *.pal)", "All files (*)"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(forms::NameFiltersFrom(QString::fromUtf8(c.filter)), c.nameFilters) << c.filter;
}

} // namespace

std::string MakeReadOnlyFolder();

int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    // Before Qt starts any thread: a private mount needs a single thread.
    g_readOnlyFolder = MakeReadOnlyFolder();
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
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
