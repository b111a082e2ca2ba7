#include "app/Unit1.h"

#include "core/palette.h"
#include "forms/application.h"
#include "ui_Unit1.h"

#include <QFile>
#include <QPushButton>

namespace {
const QString PaletteFilter = QStringLiteral("Vellomar Palette (pal0-*.dat)|pal0-*.dat");

// File names reach the file system as the bytes that it knows them by.
std::string FileSystemName(const QString &name)
{
    return QFile::encodeName(name).toStdString();
}
} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form2>())
    , OpenDialog1(this)
    , SaveDialog1(this)
{
    ui->setupUi(this);
    // Minimize and close, but no maximize: the form is laid out by hand.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    OpenDialog1.Filter = PaletteFilter;
    SaveDialog1.Filter = PaletteFilter;

    connect(ui->Button1, &QPushButton::clicked, this, forms::Guarded([this] { Button1Click(ui->Button1); }));
    connect(ui->Button3, &QPushButton::clicked, this, forms::Guarded([this] { Button3Click(ui->Button3); }));
}

TForm2::~TForm2() = default;

void TForm2::Button1Click(QObject *)
{
    if (!OpenDialog1.Execute())
        return;
    const quillfen::PaletteLoadResult result = quillfen::LoadPalette(FileSystemName(OpenDialog1.FileName));
    if (result == quillfen::PaletteLoadResult::Loaded) {
        ui->Button3->setEnabled(true);
        return;
    }
    const std::string_view message = quillfen::LoadFailureMessage(result);
    forms::ShowMessageBox(this, QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())),
                          forms::Application().Title(), forms::MessageIcon::Error);
}

void TForm2::Button3Click(QObject *)
{
    if (!SaveDialog1.Execute())
        return;
    quillfen::BuildSkyPalette();
    quillfen::SaveSkyPalette(FileSystemName(SaveDialog1.FileName));
    forms::ShowMessage(QStringLiteral("Converted! Now open the Sky Texture with this palette."));
}
