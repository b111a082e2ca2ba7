#include "app/Unit1.h"

#include "core/palette.h"

#include <quillfen_release.h>
#include <string>
#include <utility>

namespace {

using forms::ControlKind;

// The form, as both back ends build it: client area and places in pixels at
// 96 dots per inch, scaled to the screen's. Laid out by hand, as a table.
// clang-format off
constexpr forms::ControlDescription Form2Controls[] = {
    {.name = "Label1", .kind = ControlKind::Label, .bounds = {41, 53, 206, 13},
     .text = quillfen::release::HomePage},
    {.name = "Label2", .kind = ControlKind::Label, .bounds = {9, 39, 238, 13},
     .text = quillfen::release::CreditLine},
    {.name = "Button3", .kind = ControlKind::Button, .bounds = {127, 8, 128, 25},
     .text = quillfen::SaveSkyPaletteCaption, .tabOrder = 0, .enabled = false},
    {.name = "Button1", .kind = ControlKind::Button, .bounds = {8, 8, 113, 25}, .text = quillfen::OpenPaletteCaption,
     .tabOrder = 1},
};
// clang-format on

constexpr forms::FormDescription Form2Description = {
    .caption = "Quillfen",
    .clientWidth = 263,
    .clientHeight = 71,
    .fontName = "Tahoma",
    .fontPoints = 8,
    .controls = Form2Controls,
};

const std::string PaletteFilter = std::string(PaletteTypeName) + "|pal0-*.dat";

} // namespace

TForm2::TForm2()
    : forms::TForm(Form2Description)
    , Label1(*this, "Label1")
    , Label2(*this, "Label2")
    , Button3(*this, "Button3")
    , Button1(*this, "Button1")
    , OpenDialog1(*this)
    , SaveDialog1(*this)
{
    OpenDialog1.Filter = PaletteFilter;
    SaveDialog1.Filter = PaletteFilter;
    Button1.OnClick = [this](forms::TObject *sender) { Button1Click(sender); };
    Button3.OnClick = [this](forms::TObject *sender) { Button3Click(sender); };
    OnShow = [this](forms::TObject *sender) { FormShow(sender); };
    OnFileDrop = [this](forms::TObject *sender, const std::vector<std::string> &files) { FormFileDrop(sender, files); };
}

void TForm2::Button1Click(forms::TObject *)
{
    if (OpenDialog1.Execute())
        OpenPalette(OpenDialog1.FileName);
}

void TForm2::FormShow(forms::TObject *)
{
    if (!openWhenShown_.empty())
        OpenPalette(std::exchange(openWhenShown_, {}));
}

void TForm2::FormFileDrop(forms::TObject *, const std::vector<std::string> &Files)
{
    if (Files.size() == 1)
        OpenPalette(Files.front());
    else
        forms::ShowMessageBox(this, quillfen::OnePaletteAtATime, forms::Application().Title(),
                              forms::MessageIcon::Error);
}

void TForm2::OpenPalette(const std::string &path)
{
    OpenDialog1.FileName = path;
    const quillfen::PaletteLoadResult result = quillfen::LoadPalette(path);
    if (result == quillfen::PaletteLoadResult::Loaded) {
        // The sky palette is most likely wanted beside its source, wherever
        // the source came from (a drop, the command line): the save dialog
        // opens there until a name has been chosen in it.
        SaveDialog1.InitialDir = forms::AbsoluteFolderOf(path);
        Button3.SetEnabled(true);
        return;
    }
    forms::ShowMessageBox(this, quillfen::LoadFailureMessage(result), forms::Application().Title(),
                          forms::MessageIcon::Error);
}

void TForm2::Button3Click(forms::TObject *)
{
    if (!SaveDialog1.Execute())
        return;
    quillfen::BuildSkyPalette();
    quillfen::SaveSkyPalette(SaveDialog1.FileName);
    forms::ShowMessage(quillfen::ConvertedNotice);
}
