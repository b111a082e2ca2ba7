#include "app/Unit1.h"
#include "core/palette_bytes.h"
#include "forms/forms.h"

#include <memory>
#include <quillfen_release.h>
#include <string>

namespace {

const std::string Help =
    "Opens the window that turns a palette into the palette for its sky texture.\n"
    "FILE, a palette, is opened as if chosen with \""
    + std::string(quillfen::OpenPaletteCaption)
    + "\"; a palette can\n"
      "also be dropped on the window.\n"
      "\n"
      "  --help     show this text\n"
      "  --version  show the version\n"
      "  --         end of options, for a FILE that starts with \"-\"\n"
      "\n"
      "Exit status: 0 when the window is closed, 1 when there is no display to show\n"
      "it on, 2 for wrong usage.\n";

const quillfen::runtime::CommandLine CommandLine = {
    .program = "quillfen",
    .version = QUILLFEN_VERSION,
    .usage = "Usage: quillfen [FILE]\n",
    .help = Help,
    .minOperands = 0,
    .maxOperands = 1,
};

} // namespace

int main(int argc, char *argv[])
{
    forms::TApplication Application(argc, argv, CommandLine);
    if (Application.Terminated())
        return Application.ExitCode();
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.DesktopId = quillfen::release::AppId;
    std::unique_ptr<TForm2> Form2;
    Application.CreateForm(Form2);
    if (Form2 && !Application.Operands().empty())
        Form2->OpenWhenShown(Application.Operands().front());
    return Application.Run();
}
