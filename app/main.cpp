#include "app/Unit1.h"
#include "forms/forms.h"

#include <memory>

int main(int argc, char *argv[])
{
    forms::TApplication Application(argc, argv);
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.DesktopId = "org.example.quillfen";
    std::unique_ptr<TForm2> Form2;
    Application.CreateForm(Form2);
    return Application.Run();
}
