#pragma once

#include "forms/forms.h"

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
};
