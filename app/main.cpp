#include "app/Unit1.h"
#include "forms/application.h"

#include <memory>

int main(int argc, char *argv[])
{
    forms::TApplication application(argc, argv);
    application.Initialize();
    application.SetMainFormOnTaskBar(true);
    std::unique_ptr<TForm2> Form2;
    application.CreateForm(Form2);
    return application.Run();
}
