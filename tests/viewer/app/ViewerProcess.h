#pragma once

// Runs the built viewer program as a separate process, the way a user's command line does, with its
// home folder in a temporary folder and the Qt platform plug-in given.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessResult
{
  int exitCode = -1; // -1: did not end in time; -2: crashed
  QString out;
  QString err;
};

// The built viewer lies beside the test programs.
inline QString ViewerProgram()
{
  return QCoreApplication::applicationDirPath() + "/velumine";
}

// "no-such-platform" makes anything that builds the application object fail; "offscreen" has no
// OpenGL; "xcb" uses the display of the test run.
inline QProcessEnvironment ViewerEnvironment(const QString& home, const QString& platform)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (platform != "xcb")
  {
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
  }
  env.insert("QT_QPA_PLATFORM", platform);
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  // The GUI libraries leak at exit in a sanitizer build; the exit code must stay the viewer's own.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  return env;
}

inline ProcessResult RunViewer(const QStringList& arguments, const QString& home, const QString& platform)
{
  QProcess process;
  process.setProcessEnvironment(ViewerEnvironment(home, platform));
  process.start(ViewerProgram(), arguments);
  ProcessResult run;
  if (!process.waitForFinished(120000))
  {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}
