#pragma once

// The trees in a plain test window whose parent is a real main window, as their docks will hold them:
// the tree finds the main window's 3-D view and document by walking its parents.

#include "MainWindow.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"
#include "WidgetTestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

class MainWindowTreeTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseWidgetTestSettings();
    window = new MainWindow();
    holder = new QWidget(window, Qt::Window);
    view = window->GetTrackWindow();
  }

  void TearDown() override
  {
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }

  // Two three-point tracks on a 10 x 10 x 10 grid of 1 mm voxels, opened through the main window.
  bool LoadSmallTracks()
  {
    FixtureTrack t;
    t.points = {1.5f, 2.5f, 5.5f, 4.5f, 2.5f, 5.5f, 7.5f, 2.5f, 5.5f};
    EXPECT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(10, 10, 10, 1, 1, 1), {t, t}));
    window->LoadTrackFile(QString::fromStdString(dir.File("tracks.trk")));
    return QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000);
  }

  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* window = nullptr; // deletes itself when closed
  QWidget* holder = nullptr;
  TrackWindow* view = nullptr;
};
