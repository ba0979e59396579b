#pragma once

// What the main-window tests share: the batch-run exit is recorded instead of leaving the test, and
// every window still open is closed after each test.

#include "MainWindow.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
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
