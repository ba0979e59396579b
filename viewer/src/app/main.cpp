#include "CommandLineOptions.h"
#include "MainApplication.h"

#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkObject.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
  // Help and refusals need no display: answer them before anything graphical exists.
  const CommandLineOptions options = ExtractCommandLineOptions(argc, argv);
  if (options.bHelp)
  {
    ShowHelp();
    return 0;
  }
  if (options.nError != CMDLINE_OK)
  {
    std::fprintf(stderr, "%s\n", qPrintable(CommandLineErrorMessage(options)));
    return 1;
  }

  // Scene objects and filters draw their identifiers from rand().
  std::srand(unsigned(std::time(nullptr)));

  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  MainApplication app(argc, argv);
  if (app.IsNewInstance())
    app.CreateMainWindow();
  else
    app.ProbeForPrimary();
  vtkObject::GlobalWarningDisplayOff();
  return app.exec();
}
