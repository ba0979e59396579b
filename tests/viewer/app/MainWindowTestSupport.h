#pragma once

// What the main-window tests share: the batch-run exit is recorded instead of leaving the test, and
// every window still open is closed after each test.

#include "MainWindow.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

inline std::vector<int>& ExitCodes()
{
  static std::vector<int> codes;
  return codes;
}

inline void RecordExit(int code)
{
  ExitCodes().push_back(code);
}

// Settings of the main-window tests live in a folder of their own, emptied before every test: a window
// reads what the window closed last wrote.
inline void UseMainWindowTestSettings()
{
  static QTemporaryDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  QSettings settings;
  settings.clear();
  settings.sync();
}

inline QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

class MainWindowTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ExitCodes().clear();
    UseMainWindowTestSettings();
    m_previousExit = MainWindow::SetExitFunction(&RecordExit);
  }

  void TearDown() override
  {
    const QList<MainWindow*> windows = MainWindow::m_listMainWindows;
    for (MainWindow* w : windows)
      w->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
    MainWindow::SetExitFunction(m_previousExit);
  }

private:
  MainWindow::ExitFunction m_previousExit = nullptr;
};
