#include "forms/dialogs.h"

#include "forms/application.h"

#include <QFileDialog>
#include <QMessageBox>

namespace forms {

void ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, owner);
    box.exec();
}

void ShowMessage(const QString &text)
{
    // No owner: a box without one is centred on the screen.
    ShowMessageBox(nullptr, text, Application().Title(), MessageIcon::None);
}

QStringList NameFiltersFrom(const QString &filter)
{
    QStringList nameFilters;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        // Qt reads the patterns from the description's last parentheses.
        const QString shown = QStringLiteral("(%1)").arg(patterns);
        nameFilters << (description.endsWith(shown) ? description : description + u' ' + shown);
    }
    return nameFilters;
}

bool TFileDialog::Execute()
{
    QFileDialog dialog(owner_);
    dialog.setNameFilters(NameFiltersFrom(Filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind_ == Kind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace forms
