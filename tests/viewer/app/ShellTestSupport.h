#pragma once

// What the tests of the main window's shell share: windows made as the program makes them, a small data
// set, and menus written out as lists of entry texts.

#include "GridFixtures.h"
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

class ShellTest : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    // The process-wide layout flags start as at program start.
    MainWindow::m_bSinglePanel = false;
    MainWindow::m_bViewControlPanel = true;
    MainWindow::m_bSyncCamera = false;
  }

  void TearDown() override
  {
    MainWindowTest::TearDown();
    MainWindow::m_bSinglePanel = false;
    MainWindow::m_bViewControlPanel = true;
    MainWindow::m_bSyncCamera = false;
  }

  // The first window of the process, shown.
  MainWindow* FirstWindow()
  {
    MainWindow* w = new MainWindow();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }

  // A further window, made by the "&New" command of the given one.
  MainWindow* NextWindow(MainWindow* from)
  {
    MainWindow* w = from->FileNewWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }

  // The stacked grid data set written as grid.trk with its grid.grid: twelve elements of two 20 mm
  // lines each, on a 40^3 grid of 1 mm voxels.
  QString GridTrackFile()
  {
    const StackedGridDataSet data = MakeStackedGridDataSet();
    EXPECT_TRUE(WriteTrackFile(dir.File("grid.trk"), MakeTrackHeader(40, 40, 40, 1, 1, 1), data.tracks));
    EXPECT_TRUE(WriteWholeFile(dir.File("grid.grid"), GridFileBytes(GridFileSpec{}, data.records)));
    return Q(dir.File("grid.trk"));
  }

  QString TrackFile(const std::string& name = "tracks.trk")
  {
    FixtureTrack t;
    t.points = {1.5f, 2.5f, 5.5f, 4.5f, 2.5f, 5.5f, 7.5f, 2.5f, 5.5f};
    EXPECT_TRUE(WriteTrackFile(dir.File(name), MakeTrackHeader(10, 10, 10, 1, 1, 1), {t, t}));
    return Q(dir.File(name));
  }

  static bool Load(MainWindow* w, const QString& path)
  {
    QSignalSpy opened(w, &MainWindow::FileOpened);
    w->LoadTrackFile(path);
    return QTest::qWaitFor([w] { return !w->IsLoading() && w->GetDocument(); }, 30000) &&
           QTest::qWaitFor([&opened] { return opened.count() > 0; }, 10000) &&
           QTest::qWaitFor([w] { return !w->GetTrackWindow()->IsTrackBeingBuilt(); }, 30000);
  }

  static QMenu* Menu(MainWindow* w, const QString& title)
  {
    for (QAction* a : w->menuBar()->actions())
      if (a->menu() && a->text() == title)
        return a->menu();
    return nullptr;
  }

  // The entries of a menu as a person sees them: texts, "-" for a separator, hidden entries left out.
  static QStringList Entries(const QWidget* widget)
  {
    QStringList out;
    for (QAction* a : widget->actions())
    {
      if (!a->isVisible())
        continue;
      out << (a->isSeparator() ? QString("-") : a->text());
    }
    return out;
  }

  static QAction* Entry(const QWidget* widget, const QString& text)
  {
    for (QAction* a : widget->actions())
      if (a->text() == text)
        return a;
    return nullptr;
  }

  TempDir dir;
  ScriptedPrompt prompt;
};
