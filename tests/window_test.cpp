// The real main window, driven as a user would drive it: the same cases for
// every back end, each through its own driver.

#include "test_support.h"
#include "window_driver.h"

#include "app/Unit1.h"
#include "core/palette.h"
#include "forms/forms.h"
#include "runtime/fault_injection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace quillfen::testing {

// Drives the real main form through a WindowDriver and checks what a user would meet: captions,
// focus, dialogs, message boxes and the files saved. A modal window holds up the action that opens
// it, so a test hands its answers to Answering beforehand, with the action, and gets back a
// SeenModal for each window met. Tests then compare those, the state of Button3, SourcePalette and
// the files in a temporary folder. The application object, SourcePalette and the working folder
// belong to the whole process, so the fixture resets or checks them around each test. The last
// group tests titles, form building and filters without the fixture.
void PrintTo(const SeenModal &seen, std::ostream *out)
{
    *out << "modal " << static_cast<int>(seen.kind) << " \"" << seen.text << "\" captioned \"" << seen.caption << "\""
         << (seen.errorIcon ? " with the error icon" : "") << ", buttons";
    for (const std::string &button : seen.buttons)
        *out << " [" << button << "]";
    if (!seen.offeredName.empty())
        *out << ", offering " << seen.offeredName;
    if (seen.stayedOpen)
        *out << ", which its answer did not close";
}

namespace {

// The executable is named so that the title rule has something to do.
const std::string kTitle = "Quillfen_window";
// Made into std::string because Notice and ErrorBox take one and SeenModal's text is compared with
// it.
const std::string kConverted(ConvertedNotice);
const std::string kOnePaletteAtATime(OnePaletteAtATime);

// The complete box a failure should show, so that one comparison covers kind, caption, text, icon
// and buttons. The owner is not filled in; tests that care about it check it separately.
SeenModal ErrorBox(const std::string &text)
{
    return {.kind = ModalKind::Message, .caption = kTitle, .text = text, .errorIcon = true, .buttons = {"OK"}};
}

// Differs from ErrorBox in the icon alone, so a success shown as an error, or the reverse, fails
// the comparison.
SeenModal Notice(const std::string &text)
{
    return {.kind = ModalKind::Message, .caption = kTitle, .text = text, .errorIcon = false, .buttons = {"OK"}};
}

// Adding 48, half of 96, before the division rounds to the nearest pixel instead of down. At 144
// dots per inch 13 pixels become (1872 + 48) / 96 = 20, where plain division would give 19; at 96
// a size is unchanged.
int Scaled(int pixels, int dpi)
{
    return (pixels * dpi + 48) / 96;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the form exists, so that TearDown can notice a move made by anything the
        // form does.
        workingFolder = std::filesystem::current_path();
        // The palette is global and would otherwise still hold what an earlier test loaded.
        SourcePalette = {};
        forms::Application().CreateForm(form);
        driver.ShowAndActivate(*form);
        WriteBytes(folder.Path() / "pal0-good.dat", NumberedPaletteBytes());
    }

    void TearDown() override
    {
        // The form has to go first and its pending messages be handled next; counted any earlier,
        // its own window could still be among the open ones.
        form.reset();
        forms::Application().ProcessMessages();
        EXPECT_EQ(driver.OpenWindows(), std::vector<std::string>{}) << "a window was left open";
        // No dialog leaves the process in the folder last chosen, which
        // would keep that folder busy for as long as the window is open.
        EXPECT_EQ(std::filesystem::current_path(), workingFolder) << "the working folder moved";
    }

    // The answers are used in order, one for each modal window the click leads to. Tests check the
    // size of the result before indexing it: a good save gives two, the dialog and then the
    // notice.
    std::vector<SeenModal> ClickAnswering(forms::TButton &button, std::vector<Answer> answers)
    {
        return driver.Answering(std::move(answers), [&] { driver.Click(button); });
    }

    // The client area and every control where the form's description puts
    // them, scaled to this many dots per inch.
    void ExpectTheDesignAt(int dpi)
    {
        const forms::FormDescription &design = form->Description();
        EXPECT_EQ(driver.ClientSize(*form), (Size{Scaled(design.clientWidth, dpi), Scaled(design.clientHeight, dpi)}));
        // Left, top, width and height are scaled and rounded one by one, so a right edge is the
        // sum of two rounded numbers and may differ by a pixel from the scaled edge.
        for (const forms::TControl *control : form->Controls()) {
            const forms::Bounds bounds = control->Description().bounds;
            EXPECT_EQ(driver.PixelBounds(*control),
                      (forms::Bounds{Scaled(bounds.left, dpi), Scaled(bounds.top, dpi), Scaled(bounds.width, dpi),
                                     Scaled(bounds.height, dpi)}))
                << control->Caption();
        }
    }

    // Exactly one modal window means that the open dialog was not followed by an error box. A
    // failed ASSERT leaves this helper but not the calling test, which runs on.
    void Load(const std::string &path)
    {
        ASSERT_EQ(ClickAnswering(form->Button1, {Choose(path)}).size(), 1u);
        ASSERT_TRUE(form->Button3.Enabled());
    }

    WindowDriver &driver = Driver();
    // Owned here so that a test can reset it and create another, which stands for a new start of
    // the program.
    std::unique_ptr<TForm2> form;
    // Declared after the form and therefore destroyed before it, but TearDown has emptied the form
    // by then.
    TempFolder folder;
    std::filesystem::path workingFolder;
};

TEST_F(WindowTest, StartsWithOnlyOpenPaletteUsable)
{
    // The window's caption is its own and differs from the application title, kTitle, which the
    // message boxes carry.
    EXPECT_EQ(driver.OpenWindows(), std::vector<std::string>{"Quillfen"});
    // Uses the density of the screen the window is on, so the test does not depend on the
    // machine's scaling.
    ExpectTheDesignAt(driver.Dpi(*form));
    EXPECT_FALSE(driver.HasMaximizeButton(*form));
    EXPECT_TRUE(driver.HasMinimizeButton(*form));

    EXPECT_EQ(form->Button1.Caption(), OpenPaletteCaption);
    EXPECT_EQ(form->Button3.Caption(), SaveSkyPaletteCaption);
    EXPECT_TRUE(form->Button1.Enabled());
    EXPECT_FALSE(form->Button3.Enabled());
    // Button3 comes first in the tab order, but a disabled control cannot take the focus, so it
    // falls to Button1.
    EXPECT_TRUE(form->Button1.Focused()) << "the first in the tab order is disabled";

    // A greyed-out button does nothing, whatever reaches it.
    EXPECT_EQ(driver.Answering({}, [&] { driver.Click(form->Button3); }), std::vector<SeenModal>{});
    EXPECT_EQ(driver.Answering({}, [&] { driver.SendClickMessage(form->Button3); }), std::vector<SeenModal>{});
}

// The labels' texts are ours to choose: they leave room for wider fonts.
TEST_F(WindowTest, EveryTextFitsItsControl)
{
    for (const forms::TControl *control : form->Controls()) {
        EXPECT_EQ(control->Caption().find('&'), std::string::npos) << "no accelerator keys";
        // The 16 pixels are asked of labels alone; a button's text may fill its room exactly.
        const int spare = control->Description().kind == forms::ControlKind::Label ? 16 : 0;
        EXPECT_LE(driver.TextWidth(*control) + spare, driver.RoomForText(*control)) << control->Caption();
    }
}

TEST_F(WindowTest, EachLoadOutcomeIsShownAndAGoodLoadStaysUnlocked)
{
    // The two files fail at different steps: 1000 bytes are refused for their size, while 1024
    // bytes pass that check and get as far as the read, where the injected fault strikes.
    WriteBytes(folder.Path() / "pal0-short.dat", Filled(1000, 0x11));
    WriteBytes(folder.Path() / "pal0-unreadable.dat", Filled(1024, 0x22));
    Load(folder / "pal0-good.dat");

    const struct {
        std::string file;
        std::string message;
        // Empty for the cases that fail by themselves. The read fault has a limit of 512 bytes,
        // half of the 1024-byte file.
        std::optional<runtime::InjectedFault> fault;
    } cases[] = {
        {"pal0-short.dat", "Invalid Palette Size", {}},
        {"pal0-typed-but-missing.dat", "Cannot Open Palette", {}},
        {"pal0-unreadable.dat", "Palette Read Error",
         runtime::InjectedFault{.call = runtime::FileCall::Read, .byteLimit = 512}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Declared inside the loop, so the fault ends with its case and cannot disturb the next
        // load.
        std::optional<runtime::ScopedFault> fault;
        if (c.fault)
            fault.emplace(*c.fault);
        // One answer for the open dialog and one for the error box, so seen[0] is the dialog and
        // seen[1] the box.
        const std::vector<SeenModal> seen = ClickAnswering(form->Button1, {Choose(folder / c.file), Ok()});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1], ErrorBox(c.message));
        EXPECT_TRUE(form->Button3.Enabled()) << "a failed load keeps the palette";
    }
    // Still the first entry of the good palette, so none of the failed loads wrote over it, not
    // even the one that broke off while reading.
    EXPECT_EQ(SourcePalette[0], NumberedEntry(0));
}

TEST_F(WindowTest, CancellingEitherDialogChangesNothing)
{
    // A single modal window: cancelling brings up no message of its own.
    EXPECT_EQ(ClickAnswering(form->Button1, {Cancel()}).size(), 1u);
    EXPECT_FALSE(form->Button3.Enabled());

    Load(folder / "pal0-good.dat");
    EXPECT_EQ(ClickAnswering(form->Button3, {Cancel()}).size(), 1u);
    EXPECT_TRUE(form->Button3.Enabled());
    // The good palette from SetUp is still the one file there, so a cancelled save leaves no empty
    // or partial file behind.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-good.dat"});
}

TEST_F(WindowTest, SavingWritesTheSkyPaletteAndAFailedSaveIsShown)
{
    Load(folder / "pal0-good.dat");

    // The name is chosen without a suffix, and the palette is then read back from pal0-sky.dat:
    // the program adds the suffix.
    std::vector<SeenModal> seen = ClickAnswering(form->Button3, {Choose(folder / "pal0-sky"), Ok()});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Notice(kConverted));
    const Bytes written = ReadBytes(folder.Path() / "pal0-sky.dat");
    EXPECT_SAME_PALETTE(written, SkyBytesOf(NumberedPaletteBytes()));

    // The exception box, and no success notice after it.
    seen = ClickAnswering(form->Button3, {Choose(RefusedSaveName()), Ok()});
    // Two windows, not three: the dialog and the exception box. A success notice after a refused
    // save would raise the count.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], ErrorBox("File access denied."));

    // The window goes on working.
    seen = ClickAnswering(form->Button3, {Choose(folder / "pal0-again"), Ok()});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Notice(kConverted));
    // Equal to the first save, so saving transforms the loaded palette afresh. Were the result
    // kept in place of the source, the second file would have been transformed twice.
    EXPECT_SAME_PALETTE(ReadBytes(folder.Path() / "pal0-again.dat"), written);
}

TEST_F(WindowTest, DialogsFilterPalettesAndRememberTheLastName)
{
    const std::string good = folder / "pal0-good.dat";
    std::vector<SeenModal> seen = ClickAnswering(form->Button1, {Choose(good)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ModalKind::OpenDialog);
    EXPECT_EQ(seen[0].filters, std::vector<std::string>{std::string(PaletteTypeName)});

    seen = ClickAnswering(form->Button1, {Cancel()});
    ASSERT_EQ(seen.size(), 1u);
    // The second dialog was cancelled, yet it already offers the name accepted in the first.
    EXPECT_EQ(seen[0].offeredName, good);

    // Saving over an existing file asks nothing, and the dialog adds no suffix.
    WriteBytes(folder.Path() / "pal0-sky.dat", Filled(7, 0x33));
    seen = ClickAnswering(form->Button3, {Choose(folder / "pal0-sky.dat"), Ok()});
    // A question about overwriting would have been a third window, between the dialog and the
    // notice.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, ModalKind::SaveDialog);
    EXPECT_EQ(seen[0].filters, std::vector<std::string>{std::string(PaletteTypeName)});
    EXPECT_EQ(seen[1].text, kConverted);
    // The suffix goes on whatever the name ends with: pal0-sky.dat is saved as pal0-sky.dat.dat,
    // and the 7-byte file that was there keeps its size.
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-sky.dat").size(), 7u) << "the name chosen was pal0-sky.dat";
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-sky.dat.dat").size(), PaletteFileSize);

    seen = ClickAnswering(form->Button3, {Cancel()});
    ASSERT_EQ(seen.size(), 1u);
    // The name is offered as it was chosen, without the suffix added for saving.
    EXPECT_EQ(seen[0].offeredName, folder / "pal0-sky.dat");
}

// A path of some 175 characters in Cyrillic, more than 260 bytes in UTF-8
// or in any 8-bit code page but one: the palette is loaded from it, and the
// new one appears exactly at the name chosen.
TEST_F(WindowTest, ALongNonAsciiPathIsLoadedAndSavedAsChosen)
{
    std::string words; // "палитры неба", again and again
    // Each pass adds 24 bytes, or 13 characters, so the loop stops after five with 120 bytes. Used
    // once for the folder and once for the file, that makes a long path out of names that are each
    // well below 255 bytes.
    while (words.size() < 100)
        words += "\xd0\xbf\xd0\xb0\xd0\xbb\xd0\xb8\xd1\x82\xd1\x80\xd1\x8b-\xd0\xbd\xd0\xb5\xd0\xb1\xd0\xb0-";
    const std::filesystem::path inside = folder.Path() / PathFromUtf8(words);
    std::filesystem::create_directory(inside);
    WriteBytes(inside / PathFromUtf8("pal0-" + words + ".dat"), NumberedPaletteBytes());
    const std::string chosen = Utf8Of(inside / PathFromUtf8("pal0-" + words + "sky"));
    // Guards the point of the test. The folder and file names give 120 + 1 + 128 = 249 bytes, and
    // the temporary folder's own path has to supply the rest.
    ASSERT_GT(chosen.size(), 260u);

    Load(Utf8Of(inside / PathFromUtf8("pal0-" + words + ".dat")));
    const std::vector<SeenModal> seen = ClickAnswering(form->Button3, {Choose(chosen), Ok()});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Notice(kConverted));
    const Bytes written = ReadBytes(PathFromUtf8(chosen + ".dat"));
    ASSERT_EQ(written.size(), PaletteFileSize);
    EXPECT_EQ(std::to_integer<int>(written[0]), 112);
    // The source and the new palette. A third file, or the new one missing, would mean that the
    // name was cut or converted on its way to the disk.
    EXPECT_EQ(NamesIn(inside).size(), 2u) << "one file more, and that one at the name chosen";
}

// The whole job with the keyboard alone: Return or Space presses the focused
// button, Tab moves on, Alt+F4 closes.
TEST_F(WindowTest, TheKeyboardAloneDoesTheWholeJob)
{
    // No click or Tab comes first: Button1 has the focus from the start, so Return reaches it.
    // Between them the steps below try Return and Space on both buttons.
    std::vector<SeenModal> seen =
        driver.Answering({Choose(folder / "pal0-good.dat")}, [&] { driver.Press(*form, Key::Return); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ModalKind::OpenDialog);
    ASSERT_TRUE(form->Button3.Enabled());
    EXPECT_TRUE(form->Button1.Focused());

    // Moves from Button1 round to Button3, which could not take the focus before the load enabled
    // it.
    driver.Press(*form, Key::Tab);
    EXPECT_TRUE(form->Button3.Focused()) << "Transform and Save As comes first in the tab order";
    seen = driver.Answering({Choose(folder / "pal0-sky"), Ok()}, [&] { driver.Press(*form, Key::Space); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Notice(kConverted));
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-sky.dat").size(), PaletteFileSize);

    driver.Press(*form, Key::Tab);
    EXPECT_TRUE(form->Button1.Focused());
    seen = driver.Answering({Cancel()}, [&] { driver.Press(*form, Key::Space); });
    EXPECT_EQ(seen.size(), 1u);
    driver.Press(*form, Key::Tab);
    seen = driver.Answering({Cancel()}, [&] { driver.Press(*form, Key::Return); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ModalKind::SaveDialog);

    driver.Press(*form, Key::AltF4);
    // Closing hides the window but leaves the form object alive, so it can still be asked, and
    // TearDown destroys it as usual.
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(driver.OpenWindows(), std::vector<std::string>{});
}

// Every box and dialog of the window closes with Escape, and with Alt+F4,
// as those of the system do, and leaves the window as it was.
TEST_F(WindowTest, EveryBoxClosesWithEscapeAndAltF4)
{
    WriteBytes(folder.Path() / "pal0-short.dat", Filled(1000, 0x11));
    const std::string good = folder / "pal0-good.dat";
    // A table of ways to bring up a box. The lambdas are stored here and run later, once for each
    // key, after the palette has been loaded.
    const struct {
        const char *box;
        std::function<void()> show;
        // Their answers are given first and the key goes to the window after them. For the success
        // notice that is the name chosen in the save dialog, and then the key.
        std::vector<Answer> before; // the modal windows that come first
        ModalKind kind;
        bool inNameBox = false; // the key pressed in a file dialog's name box
    } cases[] = {
        {"the open dialog", [&] { driver.Click(form->Button1); }, {}, ModalKind::OpenDialog},
        {"the save dialog", [&] { driver.Click(form->Button3); }, {}, ModalKind::SaveDialog},
        {"the save dialog, from its name box", [&] { driver.Click(form->Button3); }, {}, ModalKind::SaveDialog, true},
        {"a load's error box", [&] { driver.DropFiles(*form, {folder / "pal0-short.dat"}); }, {}, ModalKind::Message},
        {"the box for several files",
         [&] {
             // The same file twice: the number of names is enough to be refused, even when they
             // are equal.
             driver.DropFiles(*form, {good, good});
         },
         {},
         ModalKind::Message},
        {"the exception box", [&] { driver.Click(form->Button3); }, {Choose(RefusedSaveName())}, ModalKind::Message},
        {"the success notice", [&] { driver.Click(form->Button3); }, {Choose(folder / "pal0-sky")}, ModalKind::Message},
    };
    // Needed before the loop, because the cases that click Button3 would open nothing while it is
    // disabled.
    Load(good);
    for (const Key key : {Key::Escape, Key::AltF4}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.box) + (key == Key::Escape ? ", Escape" : ", Alt+F4"));
            std::vector<Answer> answers = c.before;
            answers.push_back(c.inNameBox ? PressingInNameBox(key) : Pressing(key));
            const std::vector<SeenModal> seen = driver.Answering(answers, c.show);
            // The key must be the last answer used. If Escape in the save dialog were taken as
            // acceptance, a notice would follow and the count would be one too high.
            ASSERT_EQ(seen.size(), answers.size());
            EXPECT_EQ(seen.back().kind, c.kind);
            EXPECT_FALSE(seen.back().stayedOpen) << "it stayed open";
            // The main window is still open, so Alt+F4 closed the box and did not go on to the
            // window below.
            EXPECT_EQ(driver.OpenWindows(), std::vector<std::string>{"Quillfen"});
            EXPECT_TRUE(form->Button3.Enabled());
        }
    }
    // Other keys are the name box's: typed there, they close nothing.
    const std::vector<SeenModal> seen =
        driver.Answering({PressingInNameBox(Key::Space)}, [&] { driver.Click(form->Button3); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].stayedOpen) << "a space in the name box closed the save dialog";
}

// ---- Palettes that come from outside the open dialog ------------------------

// A palette named at start opens once the window shows, as if chosen in the
// open dialog; a failed load's box stands over the window, which stays.
TEST_F(WindowTest, APaletteGivenAtStartOpensOnceTheWindowShows)
{
    WriteBytes(folder.Path() / "pal0-short.dat", Filled(1000, 0x11));
    // The order matters: the good palette comes last, and the checks after the loop use the form
    // it was loaded into.
    const struct {
        std::string file;
        std::vector<SeenModal> seen;
        bool unlocked;
    } cases[] = {
        {"pal0-short.dat", {ErrorBox("Invalid Palette Size")}, false},
        {"pal0-good.dat", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Another start: a new main form, given the file as main gives it.
        form.reset();
        forms::Application().CreateForm(form);
        // Destroying the old form made way for the new one as the application's main form.
        ASSERT_EQ(forms::Application().MainForm(), form.get());
        // Has to come before the window is shown, since showing it is what starts the load.
        form->OpenWhenShown(folder / c.file);
        // One OK for each box expected: one for the short palette, none for the good one.
        std::vector<Answer> answers(c.seen.size(), Ok());
        const std::vector<SeenModal> seen = driver.Answering(answers, [&] { driver.ShowAndActivate(*form); });
        EXPECT_EQ(seen, c.seen);
        for (const SeenModal &modal : seen)
            EXPECT_EQ(modal.owner, "Quillfen") << "the box stands over the shown window";
        EXPECT_EQ(driver.OpenWindows(), std::vector<std::string>{"Quillfen"});
        EXPECT_EQ(form->Button3.Enabled(), c.unlocked);
    }

    // Loaded as if chosen: it saves its sky palette, and the open dialog
    // offers it next time.
    std::vector<SeenModal> seen = ClickAnswering(form->Button3, {Choose(folder / "pal0-sky"), Ok()});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Notice(kConverted));
    EXPECT_SAME_PALETTE(ReadBytes(folder.Path() / "pal0-sky.dat"), SkyBytesOf(NumberedPaletteBytes()));
    seen = ClickAnswering(form->Button1, {Cancel()});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].offeredName, folder / "pal0-good.dat");
}

// Drops a bad palette and then a good one on the same window, so the error must not keep the next
// drop from loading.
TEST_F(WindowTest, ADroppedPaletteOpensAsIfChosen)
{
    WriteBytes(folder.Path() / "pal0-short.dat", Filled(1000, 0x11));
    std::vector<SeenModal> seen =
        driver.Answering({Ok()}, [&] { driver.DropFiles(*form, {folder / "pal0-short.dat"}); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], ErrorBox("Invalid Palette Size"));
    EXPECT_FALSE(form->Button3.Enabled());

    seen = driver.Answering({}, [&] { driver.DropFiles(*form, {folder / "pal0-good.dat"}); });
    EXPECT_EQ(seen, std::vector<SeenModal>{});
    EXPECT_TRUE(form->Button3.Enabled());
    EXPECT_EQ(SourcePalette[1], NumberedEntry(1));
    seen = ClickAnswering(form->Button1, {Cancel()});
    ASSERT_EQ(seen.size(), 1u);
    // The open dialog has not been used in this test, so the name it offers can only come from a
    // drop.
    EXPECT_EQ(seen[0].offeredName, folder / "pal0-good.dat");
}

// However a palette came, both dialogs open in its folder rather than the
// working folder; a failed load moves neither. Once a name has been chosen in
// the save dialog, it opens there, offering that name, whatever comes next.
TEST_F(WindowTest, BothDialogsOpenInTheFolderOfThePaletteLoadedLast)
{
    // The file has the same name in every folder, so the folder is what tells one path from
    // another. Returns the path in UTF-8, the form in which the ways of loading take it.
    const auto paletteIn = [&](const std::string &folderName, const Bytes &bytes) {
        std::filesystem::create_directories(folder.Path() / folderName);
        WriteBytes(folder.Path() / folderName / "pal0-1.dat", bytes);
        return Utf8Of(folder.Path() / folderName / "pal0-1.dat");
    };
    // Returns an empty SeenModal unless exactly one window appeared, so the caller's comparison
    // fails instead of an index running past the end.
    const auto cancelled = [&](forms::TButton &button) {
        const std::vector<SeenModal> seen = ClickAnswering(button, {Cancel()});
        return seen.size() == 1 ? seen[0] : SeenModal{};
    };
    const struct {
        std::string how;
        std::function<void(const std::string &)> load;
    } ways[] = {
        {"chosen in the open dialog", [&](const std::string &path) { Load(path); }},
        {"given at start",
         [&](const std::string &path) {
             // The window made by the loop is already showing, and a palette given at start must
             // be set before that, so this way replaces it with another.
             form.reset();
             forms::Application().CreateForm(form);
             form->OpenWhenShown(path);
             EXPECT_EQ(driver.Answering({}, [&] { driver.ShowAndActivate(*form); }), std::vector<SeenModal>{});
         }},
        {"dropped",
         [&](const std::string &path) {
             EXPECT_EQ(driver.Answering({}, [&] { driver.DropFiles(*form, {path}); }), std::vector<SeenModal>{});
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        // A new window, whose dialogs have had nothing chosen in them.
        form.reset();
        forms::Application().CreateForm(form);
        driver.ShowAndActivate(*form);
        // The description of the way also serves as the folder's name, so each way loads from a
        // folder of its own.
        const std::string palette = paletteIn(way.how, NumberedPaletteBytes());
        way.load(palette);
        ASSERT_TRUE(form->Button3.Enabled());
        EXPECT_EQ(cancelled(form->Button3).folder, folder / way.how);
        const SeenModal open = cancelled(form->Button1);
        EXPECT_EQ(open.folder, folder / way.how);
        EXPECT_EQ(open.offeredName, palette);
    }
    // Holds because "dropped" is the last of the ways; the form from that pass is used from here
    // on.
    const std::string loadedLast = folder / "dropped";

    const std::string shortPalette = paletteIn("short", Filled(1000, 0x11));
    const std::vector<SeenModal> refused = driver.Answering({Ok()}, [&] { driver.DropFiles(*form, {shortPalette}); });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], ErrorBox("Invalid Palette Size"));
    EXPECT_EQ(cancelled(form->Button3).folder, loadedLast) << "after a failed load";
    // A failed load does change the name the open dialog offers, while the save dialog keeps the
    // folder of the last good palette.
    EXPECT_EQ(cancelled(form->Button1).offeredName, shortPalette) << "the open dialog offers the name just tried";

    std::filesystem::create_directory(folder.Path() / "picked");
    const std::string picked = Utf8Of(folder.Path() / "picked" / "pal0-sky");
    ASSERT_EQ(ClickAnswering(form->Button3, {Choose(picked), Ok()}).size(), 2u);
    const std::string next = paletteIn("next", NumberedPaletteBytes());
    EXPECT_EQ(driver.Answering({}, [&] { driver.DropFiles(*form, {next}); }), std::vector<SeenModal>{});
    // From here the two dialogs part: the save dialog stays in "picked", where a name was chosen,
    // and the open dialog follows the palette dropped from "next".
    const SeenModal save = cancelled(form->Button3);
    EXPECT_EQ(save.folder, folder / "picked");
    EXPECT_EQ(save.offeredName, picked);
    EXPECT_EQ(cancelled(form->Button1).folder, folder / "next");
}

// Several files at once are refused with a message, and while a dialog or
// message box is open the window takes no drop: nothing is loaded.
TEST_F(WindowTest, SeveralFilesOrADropUnderAModalWindowLoadNothing)
{
    const std::string good = folder / "pal0-good.dat";
    WriteBytes(folder.Path() / "pal0-other.dat", NumberedPaletteBytes());
    const std::vector<std::string> two = {good, folder / "pal0-other.dat"};
    const auto dropGood = [&] { driver.DropFiles(*form, {good}); };

    std::vector<SeenModal> seen = driver.Answering({Ok()}, [&] { driver.DropFiles(*form, two); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], ErrorBox(kOnePaletteAtATime));
    EXPECT_EQ(seen[0].owner, "Quillfen");
    EXPECT_FALSE(form->Button3.Enabled());

    // A name that UTF-8 cannot hold is refused as the file dialogs refuse
    // it, never taken as another (empty) name.
    if (const std::string inexact = InexactName(); !inexact.empty()) {
        // The name is appended to the folder's path as a plain string. Where InexactName gives
        // nothing, this part is left out.
        seen = driver.Answering({Ok()}, [&] { driver.DropFiles(*form, {(folder / "") + inexact}); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], ErrorBox("The name chosen is not a valid file name."));
        seen = ClickAnswering(form->Button1, {Cancel()});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].offeredName, "") << "the open dialog offers the refused name";
    }

    // WhileShown drops the good palette while the box is up and then answers OK. One window in the
    // result means that the second drop brought up no box either.
    seen = driver.Answering({WhileShown(Ok(), dropGood)}, [&] { driver.DropFiles(*form, two); });
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(form->Button3.Enabled()) << "dropped on the window under the message box";

    seen = ClickAnswering(form->Button1, {WhileShown(Cancel(), dropGood)});
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(form->Button3.Enabled()) << "dropped on the window under the open dialog";

    // The same drop now succeeds, so it was the open modal window, and not the file, that stopped
    // it before.
    dropGood();
    EXPECT_TRUE(form->Button3.Enabled()) << "once they are closed, the window takes drops again";

    // Nor under the success notice, which has no owner on every system.
    WriteBytes(folder.Path() / "pal0-other.dat", Filled(1024, 0x22));
    const auto dropOther = [&] { driver.DropFiles(*form, {folder / "pal0-other.dat"}); };
    // Button3 is already enabled here and cannot show whether the drop was taken. So the file
    // dropped has other contents, and a second save must still give the sky palette of the first.
    EXPECT_EQ(ClickAnswering(form->Button3, {Choose(folder / "pal0-sky"), WhileShown(Ok(), dropOther)}).size(), 2u);
    EXPECT_EQ(ClickAnswering(form->Button3, {Choose(folder / "pal0-sky"), Ok()}).size(), 2u);
    EXPECT_SAME_PALETTE(ReadBytes(folder.Path() / "pal0-sky.dat"), SkyBytesOf(NumberedPaletteBytes()))
        << "dropped on the window under the success notice";
}

// Moved to a denser screen, the window keeps its design at the new scale.
TEST_F(WindowTest, OnADenserScreenTheWindowIsScaled)
{
    // One and a half times 96, so an 84-pixel width becomes 126, and odd sizes put the rounding in
    // Scaled to the test.
    constexpr int dpi = 144;
    if (!driver.MoveToScreenOfDpi(*form, dpi))
        GTEST_SKIP() << "this toolkit scales its windows itself";
    ExpectTheDesignAt(dpi);
    // Measured again at the new scale, since the width of text need not grow by exactly the same
    // factor as the controls.
    for (const forms::TControl *control : form->Controls())
        EXPECT_LE(driver.TextWidth(*control), driver.RoomForText(*control)) << control->Caption();
}

// The window has no maximize button, but a request can still reach it by another way; it must
// neither count as maximized nor change size.
TEST_F(WindowTest, AMaximizedWindowReturnsToItsSize)
{
    const Size designed = driver.ClientSize(*form);
    driver.RequestMaximize(*form);
    EXPECT_FALSE(driver.Maximized(*form));
    EXPECT_EQ(driver.ClientSize(*form), designed);
}

// ---- The layer's own rules ---------------------------------------------------

TEST(FormsTest, TheTitleIsTheExecutableNameUpToTheFirstDot)
{
    // The system's own separator: "\\" on Windows.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    // Dots in folder names do not count, so "/a.b/Sky2Pal" keeps its whole file name. The first
    // letter stays as it is and the rest become small: "QUILLFEN" gives "Quillfen", but "quillfen"
    // stays "quillfen".
    const struct {
        std::string path;
        const char *title;
    } cases[] = {
        {"/usr/bin/quillfen", "quillfen"},
        {"Tools.d" + separator + "QUILLFEN.EXE", "Quillfen"},
        {"/opt/My.Tool.bin", "My"},
        {"/a.b/Sky2Pal", "Sky2pal"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(forms::ApplicationTitleFromPath(c.path), c.title) << c.path;
    EXPECT_EQ(forms::Application().Title(), kTitle);
}

// A control's class and the form's description must agree on it, and each
// described control must be made where it can be seen: a mistake stops the
// form from being built, with a message that names the control.
TEST(FormsTest, AFormIsBuiltAsDescribedOrNotAtAll)
{
    using forms::ControlKind;
    // The member takes its name as an argument, so a case can ask for a control that its
    // description does not have.
    struct OneButton : forms::TForm {
        OneButton(const forms::FormDescription &description, std::string_view name)
            : forms::TForm(description)
            , Button(*this, name)
        {
        }
        forms::TButton Button;
    };
    const auto button = [](forms::Bounds bounds) {
        return forms::ControlDescription{
            .name = "Button1", .kind = ControlKind::Button, .bounds = bounds, .text = "Open", .tabOrder = 0};
    };
    const forms::ControlDescription label = {
        .name = "Label1", .kind = ControlKind::Label, .bounds = {8, 8, 40, 13}, .text = "Label"};
    const struct {
        const char *what;
        // Bounds are left, top, width and height in a client area of 100 by 40. The good button
        // ends at 92 and 32; the one too low ends at 20 + 24 = 44, and the one too far right at 20
        // + 84 = 104.
        std::vector<forms::ControlDescription> controls;
        const char *member;
        std::string message; // empty: built
    } cases[] = {
        {"as described", {button({8, 8, 84, 24})}, "Button1", ""},
        {"another kind",
         {{.name = "Button1", .kind = ControlKind::Label, .bounds = {8, 8, 84, 24}, .text = "Open"}},
         "Button1",
         "Control \"Button1\" of form \"Misbuilt\" is declared as a button but described as a label"},
        {"a misspelt name",
         {button({8, 8, 84, 24})},
         "Buton1",
         "Control \"Buton1\" of form \"Misbuilt\" is not in its description"},
        {"a control with no member",
         {button({8, 8, 84, 24}), label},
         "Button1",
         "Control \"Label1\" of form \"Misbuilt\" is described but not declared"},
        {"below the client area",
         {button({8, 20, 84, 24})},
         "Button1",
         "Control \"Button1\" of form \"Misbuilt\" lies outside the client area of 100 by 40 pixels"},
        {"right of it",
         {button({20, 8, 84, 24})},
         "Button1",
         "Control \"Button1\" of form \"Misbuilt\" lies outside the client area of 100 by 40 pixels"},
        {"left of it",
         {button({-1, 8, 84, 24})},
         "Button1",
         "Control \"Button1\" of form \"Misbuilt\" lies outside the client area of 100 by 40 pixels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const forms::FormDescription description = {.caption = "Misbuilt",
                                                    .clientWidth = 100,
                                                    .clientHeight = 40,
                                                    .fontName = "Tahoma",
                                                    .fontPoints = 8,
                                                    .controls = c.controls};
        std::string message;
        try {
            OneButton form(description, c.member);
            // A described control without a member can be told only once the members have all been
            // made, so this check follows the constructor.
            form.CheckBuilt();
        } catch (const std::logic_error &error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
    }

    // Made by the application, as main makes the main form: the exception
    // box says why, and there is no form.
    static const forms::ControlDescription controls[] = {button({8, 8, 84, 24}), label};
    // Static, like the array it refers to, because a local class such as WithoutItsLabel cannot
    // use the function's automatic variables.
    static constexpr forms::FormDescription description = {.caption = "Misbuilt",
                                                           .clientWidth = 100,
                                                           .clientHeight = 40,
                                                           .fontName = "Tahoma",
                                                           .fontPoints = 8,
                                                           .controls = controls};
    // Needs a constructor without arguments, since CreateForm is given just the pointer and makes
    // the form itself.
    struct WithoutItsLabel : OneButton {
        WithoutItsLabel() : OneButton(description, "Button1") {}
    };
    std::unique_ptr<WithoutItsLabel> form;
    const std::vector<SeenModal> seen = Driver().Answering({Ok()}, [&] { forms::Application().CreateForm(form); });
    ASSERT_EQ(seen.size(), 1u);
    // The box ends the message with a full stop, which the exception's own text in the table above
    // does not have.
    EXPECT_EQ(seen[0], ErrorBox("Control \"Label1\" of form \"Misbuilt\" is described but not declared."));
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(forms::Application().MainForm(), nullptr);
    // Run returns at once with 1 instead of waiting for messages, so a program whose main form
    // failed to build ends with an error code.
    EXPECT_EQ(forms::Application().Run(), 1) << "there is no window to run";
}

TEST(FormsTest, FiltersAreDescriptionsWithTheirPatterns)
{
    using Entries = std::vector<forms::FilterEntry>;
    // Fields go in pairs split at "|", a description and then its patterns, themselves split at
    // ";". "Palettes|*.dat;*.pal|All files|*" gives two entries, the first with two patterns; a
    // description without patterns gives none.
    const struct {
        const char *filter;
        Entries entries;
    } cases[] = {
        {"Vellomar Palette (pal0-*.dat)|pal0-*.dat", {{"Vellomar Palette (pal0-*.dat)", {"pal0-*.dat"}}}},
        {"Palettes|*.dat;*.pal|All files|*", {{"Palettes", {"*.dat", "*.pal"}}, {"All files", {"*"}}}},
        {"No pattern", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(forms::ParseFilter(c.filter), c.entries) << c.filter;
}

} // namespace
} // namespace quillfen::testing
