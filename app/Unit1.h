#pragma once

#include "forms/forms.h"

#include <string>
#include <string_view>
#include <vector>

// The file type that both dialogs offer.
inline constexpr std::string_view PaletteTypeName = "Vellomar Palette (pal0-*.dat)";

// The main window: open a palette, then save its sky palette.
class TForm2 : public forms::TForm {
public:
    TForm2();

    forms::TLabel Label1;
    forms::TLabel Label2;
    forms::TButton Button3;
    forms::TButton Button1;
    forms::TOpenDialog OpenDialog1;
    forms::TSaveDialog SaveDialog1;

    // "Open Palette": loads the chosen file; a good palette unlocks saving.
    void Button1Click(forms::TObject *Sender);
    // "Transform and Save As": writes the sky palette to the chosen name.
    void Button3Click(forms::TObject *Sender);
    // Opens the palette given at start, now that a message box about it can
    // stand over the window.
    void FormShow(forms::TObject *Sender);
    // A palette dropped on the window opens as if chosen in the open dialog;
    // several at once are refused.
    void FormFileDrop(forms::TObject *Sender, const std::vector<std::string> &Files);

    // Loads path as if it had been chosen in the open dialog, which offers
    // it next time; the save dialog then opens in its folder until a name
    // is chosen there.
    void OpenPalette(const std::string &path);
    // The palette named on the command line, opened once the window shows.
    void OpenWhenShown(std::string path) { openWhenShown_ = std::move(path); }

private:
    std::string openWhenShown_;
};
