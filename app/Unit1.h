#pragma once

#include "forms/dialogs.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Form2;
}

// The main window: open a palette, then save its sky palette.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // "Open Palette": loads the chosen file; a good palette unlocks saving.
    void Button1Click(QObject *sender);
    // "Transform and Save As": writes the sky palette to the chosen name.
    void Button3Click(QObject *sender);

private:
    std::unique_ptr<Ui::Form2> ui;
    forms::TOpenDialog OpenDialog1;
    forms::TSaveDialog SaveDialog1;
};
