#pragma once

// The main of a viewer benchmark: a QApplication whose settings go to a throw-away home, and the
// benchmarks run inside it; plus the event-loop wait the shown-window benchmarks share.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QVTKOpenGLNativeWidget.h>

#include "Prompt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

// Runs every registered benchmark (after the application is made, so that they may use it).
inline int RunRegisteredBenchmarks(int& argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

enum class BenchDisplay
{
  Offscreen, // nothing is shown: the offscreen platform unless QT_QPA_PLATFORM names another
  Given,     // windows are shown on the display the run is given (Xvfb)
  GivenVtk   // as Given, with the surface format the VTK render widgets need
};

// Nobody answers during a benchmark: messages are dropped, questions get "No" when it is offered (a
// window closes without saving its scene), file choosers and forms are cancelled.
class BenchPrompt : public Prompt
{
public:
  void Information(QWidget*, const QString&, const QString&) override {}
  QMessageBox::StandardButton Question(QWidget*, const QString&, const QString&,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) override
  {
    return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : defaultButton;
  }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

// Owns the throw-away home and the application; declare it first in main so that both outlive
// whatever the benchmarks set up, and both go after it.
class BenchQtApp
{
public:
  BenchQtApp(int& argc, char** argv, BenchDisplay display)
  {
    if (!m_home.isValid())
      return;
    // Settings and the viewer's own folder go to the throw-away home, never the user's.
    setenv("HOME", m_home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toLocal8Bit().constData(), 1);
    if (display == BenchDisplay::Offscreen)
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (display == BenchDisplay::GivenVtk)
      QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    m_app = std::make_unique<QApplication>(argc, argv);
    Prompt::Install(&m_prompt);
  }
  ~BenchQtApp() { Prompt::Install(nullptr); }

  // False when the home could not be made: main returns 1 then.
  bool IsReady() const { return m_app != nullptr; }
  QString Home() const { return m_home.path(); }
  int Run(int& argc, char** argv) { return RunRegisteredBenchmarks(argc, argv); }

private:
  QTemporaryDir m_home;
  BenchPrompt m_prompt;
  std::unique_ptr<QApplication> m_app;
};

// Runs the event loop until done() holds; false after the time limit.
template <typename Done> bool Spin(Done done, int limitMs = 600000)
{
  QElapsedTimer t;
  t.start();
  while (!done())
  {
    if (t.elapsed() > limitMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}
