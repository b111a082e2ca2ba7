#include "forms/application.h"

#include "forms/dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QWidget>

namespace forms {

namespace {
TApplication *g_application = nullptr;
}

QString ApplicationTitleFromPath(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName().section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString WithFullStop(QString message)
{
    if (!message.isEmpty() && message.back() > u'.')
        message += u'.';
    return message;
}

TApplication::TApplication(int &argc, char **argv)
    : qtApplication_(argc, argv)
{
    g_application = this;
}

TApplication::~TApplication()
{
    g_application = nullptr;
}

TApplication &Application()
{
    Q_ASSERT(g_application);
    return *g_application;
}

void TApplication::Initialize()
{
    title_ = ApplicationTitleFromPath(QCoreApplication::applicationFilePath());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillfen/icon.png")));
    // Forms designed for Tahoma keep its narrow metrics where it is missing.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
}

int TApplication::Run()
{
    if (mainForm_)
        mainForm_->show();
    return QApplication::exec();
}

void TApplication::ShowException(const std::exception &error) const
{
    ShowMessageBox(mainForm_, WithFullStop(QString::fromLocal8Bit(error.what())), title_, MessageIcon::Error);
}

} // namespace forms
