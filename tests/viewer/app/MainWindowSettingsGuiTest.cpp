#include "ShellTestSupport.h"

#include "ControlPanel.h"
#include "ImageScrollArea.h"
#include "ImageWindow.h"
#include "MainWindow.h"
#include "PeakVolume.h"
#include "PropertyPanel.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackPropertyTreeWidget.h"
#include "TreeWidget.h"
#include "TreeWidgetItem.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QAbstractSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTreeWidgetItem>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace
{
class MainWindowSettings : public ShellTest
{
protected:
  // Closes the window and waits until it is gone: its settings are written by then.
  static void CloseAndWait(MainWindow* w)
  {
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }

  static QStringList RecentFiles() { return QSettings().value("RecentFile/RecentFileList").toStringList(); }

  static QStringList RecentEntries(MainWindow* w)
  {
    QStringList out;
    for (QAction* a : Menu(w, "File")->actions())
      if (a->isVisible() && a->text().startsWith('&') && a->data().isValid())
        out << a->text();
    return out;
  }
};
} // namespace

TEST_F(MainWindowSettings, AFirstRunStartsWithTheDefaults)
{
  MainWindow* w = new MainWindow();
  EXPECT_EQ(w->size(), QSize(800, 600));
  EXPECT_EQ(w->pos(), QPoint(200, 200));
  EXPECT_FALSE(w->GetToolBar()->isVisibleTo(w));
  EXPECT_FALSE(w->statusBar()->isVisibleTo(w));
  EXPECT_FALSE(Entry(Menu(w, "View"), "&Status Bar")->isChecked());
  EXPECT_FALSE(MainWindow::m_bSinglePanel);
  EXPECT_TRUE(w->GetControlPanelContainer()->isVisibleTo(w));
  EXPECT_TRUE(w->IsPropertyWindowTabbed());
  EXPECT_TRUE(w->GetLastDir().isEmpty());
  CloseAndWait(w);

  // Not listening is written as such; full screen and an empty table are never written.
  QSettings settings;
  EXPECT_TRUE(settings.contains("NetworkSetting/AllowIncoming"));
  EXPECT_FALSE(settings.value("NetworkSetting/AllowIncoming", true).toBool());
  for (const QString key : {"MainWindow/FullScreen", "RecentFile/LUTFile"})
    EXPECT_FALSE(settings.contains(key)) << key.toStdString();
  EXPECT_FALSE(settings.value("Version").toString().isEmpty());
}

// Without saved sizes the splitters used to give the slice boards and the control panel no more than their
// smallest hints: boards a few pixels tall and a property panel that cut its names and values.
TEST_F(MainWindowSettings, AFirstRunGivesTheBoardsAndThePropertyTextsRoom)
{
  MainWindow* w = FirstWindow();
  ASSERT_EQ(w->size(), QSize(800, 600));
  ASSERT_TRUE(Load(w, TrackFile()));
  ImageWindow* panel = w->GetImageWindow();
  ASSERT_TRUE(panel->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->GetScrollArea(0)->height() >= 120; }, 5000))
      << "board height " << panel->GetScrollArea(0)->height();
  for (int axis = 0; axis < 3; ++axis)
  {
    EXPECT_GE(panel->GetScrollArea(axis)->height(), 120) << "axis " << axis;
    EXPECT_GE(panel->GetScrollArea(axis)->width(), 80) << "axis " << axis;
  }
  EXPECT_GE(w->GetTrackWindow()->height(), 250) << "the view keeps most of the height";

  // Every name of the track page's top rows and every value shown as text fits its column.
  TreeWidget* tree = w->GetPropertyPanel()->GetTrackPage();
  ASSERT_FALSE(tree->isColumnHidden(0));
  const QFontMetrics metrics(tree->font());
  // A cell keeps this margin on both sides of its text, as the style draws it.
  const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  int checked = 0;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
  {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    if (item->isHidden())
      continue;
    const QRect name = tree->visualItemRect(item);
    const int nameRoom = tree->columnViewportPosition(0) + tree->columnWidth(0) - name.left();
    EXPECT_GE(nameRoom, metrics.horizontalAdvance(item->text(0)) + margins) << item->text(0).toStdString();
    EXPECT_GE(tree->columnWidth(1), metrics.horizontalAdvance(item->text(1)) + margins)
        << item->text(0).toStdString() << ": " << item->text(1).toStdString();
    ++checked;
  }
  EXPECT_GE(checked, 5);
  CloseAndWait(w);

  // What the user then sets is what the next start shows.
  QSettings settings;
  EXPECT_TRUE(settings.contains("MainWindow/SplitterImage"));
  MainWindow* again = FirstWindow();
  ASSERT_TRUE(Load(again, TrackFile()));
  QSplitter* images = qobject_cast<QSplitter*>(again->GetImageWindow()->parentWidget());
  images->setSizes({images->height() - 90 - images->handleWidth(), 90});
  const QList<int> imageSizes = images->sizes();
  QSplitter* main = again->GetMainSplitter();
  main->setSizes({main->width() - 260 - main->handleWidth(), 260});
  const QList<int> mainSizes = main->sizes();
  TreeWidget* againTree = again->GetPropertyPanel()->GetTrackPage();
  againTree->setColumnWidth(0, 77);
  CloseAndWait(again);

  MainWindow* third = FirstWindow();
  ASSERT_TRUE(Load(third, TrackFile()));
  EXPECT_EQ(qobject_cast<QSplitter*>(third->GetImageWindow()->parentWidget())->sizes(), imageSizes);
  EXPECT_EQ(third->GetMainSplitter()->sizes(), mainSizes);
  EXPECT_EQ(third->GetPropertyPanel()->GetTrackPage()->columnWidth(0), 77);
}

namespace
{
// What of the image panel's side area a person cannot see whole: the controls wider than the scroll
// area's view, a horizontal scroll bar, a combo or slider squeezed below its width, a tool button
// (the draw-shape row among them) reaching past the view's right edge. Empty when everything shows.
QString CutSideControls(ImageWindow* panel)
{
  QStringList cut;
  auto* side = qobject_cast<QScrollArea*>(panel->GetSplitter()->widget(1));
  QWidget* view = side->viewport();
  QWidget* controls = side->widget();
  if (view->width() < controls->minimumSizeHint().width())
    cut << QString("controls need %1, view %2").arg(controls->minimumSizeHint().width()).arg(view->width());
  if (side->horizontalScrollBar()->isVisible())
    cut << "horizontal scroll bar";
  const QList<QWidget*> squeezable = {panel->GetMapCombo(), panel->GetSliceOpacitySlider(),
                                      panel->GetOverlayOpacitySlider()};
  for (QWidget* w : squeezable)
    if (w->width() < w->sizeHint().width())
      cut << QString("%1 %2 < %3")
                 .arg(w->metaObject()->className())
                 .arg(w->width())
                 .arg(w->sizeHint().width());
  for (QToolButton* button : controls->findChildren<QToolButton*>())
  {
    const QRect shown(button->mapTo(view, QPoint(0, 0)), button->size());
    if (shown.left() < 0 || shown.right() >= view->width())
      cut << QString("button \"%1\" at %2..%3 of %4")
                 .arg(button->defaultAction() ? button->defaultAction()->text() : QString())
                 .arg(shown.left())
                 .arg(shown.right())
                 .arg(view->width());
  }
  return cut.join("; ");
}
} // namespace

// The side area beside the slice boards does not stretch: it used to keep the narrow share of the first
// layout (and never counted its vertical scroll bar), so its combo and sliders were cut and its tool rows
// needed the horizontal scroll bar at every window size, the first start's 800 x 600 included.
TEST_F(MainWindowSettings, TheImagePanelShowsEverySideControlFromTheFirstStartOn)
{
  MainWindow* w = FirstWindow();
  ASSERT_EQ(w->size(), QSize(800, 600));
  ASSERT_TRUE(Load(w, TrackFile()));
  const int dims[3] = {10, 10, 10};
  const float voxel[3] = {1, 1, 1};
  ASSERT_TRUE(WriteFloatVolume(dir.File("fa.nii"), dims, voxel, std::vector<float>(1000, 2.f)));
  ASSERT_TRUE(w->LoadImageFile(Q(dir.File("fa.nii"))));
  ImageWindow* panel = w->GetImageWindow();
  ASSERT_TRUE(panel->GetMapCombo()->isEnabled());

  struct Case
  {
    QSize size;
    const char* dock; // entry of "&Dock Image Panel to"
    int alignment;
  };
  const Case cases[] = {{{800, 600}, "Bottom", 2}, {{1024, 768}, "Bottom", 2}, {{1280, 960}, "Bottom", 2},
                        {{800, 600}, "Left", 0},   {{1024, 768}, "Right", 1},  {{800, 600}, "Bottom", 2}};
  QMenu* dockMenu = nullptr;
  for (QMenu* menu : w->findChildren<QMenu*>())
    if (menu->title() == "&Dock Image Panel to")
      dockMenu = menu;
  ASSERT_NE(dockMenu, nullptr);
  for (const Case& c : cases)
  {
    QAction* dock = Entry(dockMenu, c.dock);
    ASSERT_NE(dock, nullptr) << c.dock;
    dock->trigger();
    ASSERT_EQ(w->GetImagePanelAlignment(), c.alignment) << c.dock;
    w->resize(c.size);
    const std::string where =
        QString("%1 x %2, %3").arg(c.size.width()).arg(c.size.height()).arg(c.dock).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == c.size; }, 5000)) << where;
    (void)QTest::qWaitFor([&] { return CutSideControls(panel).isEmpty(); }, 3000);
    EXPECT_EQ(CutSideControls(panel).toStdString(), "") << where;
  }
}

// The number editors of the property trees used to give their spin box a fixed width and the cell's,
// whatever the suffix and the range: at the first start's panel width a length showed as "40.00 m".
TEST_F(MainWindowSettings, AFirstRunShowsTheWholeValueInTheInlineNumberEditors)
{
  MainWindow* w = FirstWindow();
  ASSERT_EQ(w->size(), QSize(800, 600));
  // One track 54 mm long on a 60 mm grid: lengths up to 54.00 mm.
  FixtureTrack longTrack, shortTrack;
  for (int k = 0; k <= 54; ++k)
    longTrack.points.insert(longTrack.points.end(), {1.5f + k, 30.5f, 30.5f});
  shortTrack.points = {1.5f, 2.5f, 5.5f, 4.5f, 2.5f, 5.5f};
  ASSERT_TRUE(
      WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(60, 60, 60, 1, 1, 1), {longTrack, shortTrack}));
  ASSERT_TRUE(Load(w, Q(dir.File("tracks.trk"))));
  TrackWindow* view = w->GetTrackWindow();
  auto* tree = qobject_cast<TrackPropertyTreeWidget*>(w->GetPropertyPanel()->GetTrackPage());
  ASSERT_NE(tree, nullptr);
  view->SetTrackGroupLengthThreshold(10, 40);
  view->SetSkipEnabled(true);
  view->SetSkip(45.5);

  struct Case
  {
    const char* name;
    QTreeWidgetItem* row;
    const char* text; // what the editor shows
  };
  const Case cases[] = {{"Length Threshold High", tree->LengthRow()->child(1), "40.00 mm"},
                        {"Length Threshold Low", tree->LengthRow()->child(0), "10.00 mm"},
                        {"Skip", tree->SkipRow(), "45.5%"}};
  // As the first start lays the page out, then with the value column dragged narrower than the editors.
  for (const int valueColumn : {0, 70})
  {
    if (valueColumn > 0)
      tree->setColumnWidth(0, tree->viewport()->width() - valueColumn);
    for (const Case& c : cases)
    {
      const std::string what = std::string(c.name) + (valueColumn ? ", narrow value column" : "");
      ASSERT_NE(c.row, nullptr) << what;
      if (c.row->parent())
        c.row->parent()->setExpanded(true);
      tree->scrollToItem(c.row);
      const QRect rowRect = tree->visualItemRect(c.row);
      const QPoint cell(tree->columnViewportPosition(1) + tree->columnWidth(1) / 3, rowRect.center().y());
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
      QWidget* editor = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = tree->itemWidget(c.row, 1)) != nullptr; }, 5000))
          << what;
      auto* box = qobject_cast<QAbstractSpinBox*>(editor);
      if (!box)
        box = editor->findChild<QAbstractSpinBox*>();
      ASSERT_NE(box, nullptr) << what;
      auto* edit = box->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr) << what;
      ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isVisible(); }, 5000)) << what;
      EXPECT_EQ(edit->text().toStdString(), c.text) << what;
      // The line edit keeps a margin of 2 pixels at each side of its text.
      const QMargins margins = edit->textMargins();
      const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), room) << what;
      // Nor does the tree's view or the editor around the spin box cut it.
      const QRect shown(edit->mapTo(tree->viewport(), QPoint(0, 0)), edit->size());
      EXPECT_TRUE(tree->viewport()->rect().contains(shown)) << what;
      const QRect inEditor(edit->mapTo(editor, QPoint(0, 0)), edit->size());
      EXPECT_TRUE(editor->rect().contains(inEditor)) << what;
      QTest::keyClick(editor, Qt::Key_Escape);
      ASSERT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(c.row, 1) == nullptr; }, 5000)) << what;
    }
  }
}

TEST_F(MainWindowSettings, GeometryBarsSplitterAndFoldersComeBackAfterARestart)
{
  MainWindow* w = FirstWindow();
  w->resize(640, 500);
  w->move(120, 90);
  ASSERT_TRUE(
      QTest::qWaitFor([w] { return w->pos() == QPoint(120, 90) && w->size() == QSize(640, 500); }, 5000));
  w->ViewToolbar(true);
  Entry(Menu(w, "View"), "&Status Bar")->setChecked(true);
  QSplitter* splitter = w->GetMainSplitter();
  splitter->setSizes({300, splitter->width() - 300 - splitter->handleWidth()});
  const QList<int> sizes = splitter->sizes();
  w->SetLastScreenShotDir("/data/shots");
  CloseAndWait(w);

  MainWindow* again = FirstWindow();
  EXPECT_EQ(again->size(), QSize(640, 500));
  EXPECT_EQ(again->pos(), QPoint(120, 90));
  EXPECT_TRUE(again->GetToolBar()->isVisible());
  EXPECT_TRUE(again->statusBar()->isVisible());
  EXPECT_TRUE(Entry(Menu(again, "View"), "&Status Bar")->isChecked());
  EXPECT_EQ(again->GetMainSplitter()->sizes(), sizes);
  EXPECT_EQ(again->GetLastScreenShotDir(), "/data/shots");
}

TEST_F(MainWindowSettings, FullScreenClosesWithTheNormalGeometry)
{
  MainWindow* w = FirstWindow();
  w->resize(600, 450);
  w->move(150, 110);
  ASSERT_TRUE(
      QTest::qWaitFor([w] { return w->pos() == QPoint(150, 110) && w->size() == QSize(600, 450); }, 5000));
  Entry(Menu(w, "View"), "Full Screen")->trigger();
  ASSERT_TRUE(w->windowState() & Qt::WindowFullScreen);
  // The window system gives a full-screen window the screen (Xvfb has no window manager to do it).
  w->windowHandle()->setGeometry(QRect(0, 0, 1000, 900));
  ASSERT_TRUE(QTest::qWaitFor([w] { return w->size() == QSize(1000, 900); }, 5000));
  ASSERT_TRUE(w->windowState() & Qt::WindowFullScreen);
  CloseAndWait(w);
  QSettings settings;
  EXPECT_EQ(settings.value("MainWindow/Size").toSize(), QSize(600, 450));
  EXPECT_EQ(settings.value("MainWindow/Position").toPoint(), QPoint(150, 110));
  EXPECT_FALSE(settings.contains("MainWindow/FullScreen"));

  // Full screen at start comes only from an edited settings file.
  settings.setValue("MainWindow/FullScreen", true);
  MainWindow* full = new MainWindow();
  EXPECT_TRUE(full->windowState() & Qt::WindowFullScreen);
}

TEST_F(MainWindowSettings, SinglePanelModeIsRestoredAndKeepsThePreviousSplitter)
{
  QSettings settings;
  settings.setValue("MainWindow/Splitter", QByteArray("previous"));
  settings.setValue("MainWindow/SinglePanel", true);
  MainWindow* w = FirstWindow();
  EXPECT_TRUE(MainWindow::m_bSinglePanel);
  ControlPanel* panel = w->GetControlPanel();
  EXPECT_TRUE(panel->isWindow());
  EXPECT_FALSE(w->GetControlPanelContainer()->isVisibleTo(w));
  // No stored place: the floating panel goes to (0, 40).
  EXPECT_EQ(panel->pos(), QPoint(0, 40));
  CloseAndWait(w);
  EXPECT_TRUE(settings.value("MainWindow/SinglePanel").toBool());
  EXPECT_EQ(settings.value("MainWindow/Splitter").toByteArray(), QByteArray("previous"));
  EXPECT_TRUE(settings.contains("ControlPanel/Position")) << "the floating panel keeps its place";
}

TEST_F(MainWindowSettings, PropertyPanelModeIsKeptAndTheTileBoxFollowsIt)
{
  MainWindow* w = FirstWindow();
  PropertyPanel* panel = w->GetPropertyPanel();
  QCheckBox* tile = panel->GetTileCheckBox();
  EXPECT_EQ(tile->text(), "Tile");
  EXPECT_FALSE(tile->isChecked());
  QSignalSpy tiled(panel, &PropertyPanel::Tiled);
  tile->click();
  EXPECT_FALSE(w->IsPropertyWindowTabbed());
  ASSERT_EQ(tiled.count(), 1);
  EXPECT_TRUE(tiled[0][0].toBool());
  panel->SetTabbed(false); // the same mode again: nothing happens
  EXPECT_EQ(tiled.count(), 1);
  panel->SetTabbed(true);
  EXPECT_FALSE(tile->isChecked());
  panel->SetTiled(true);
  EXPECT_TRUE(tile->isChecked());
  CloseAndWait(w);
  EXPECT_FALSE(QSettings().value("PropertyWindow/Tabbed").toBool());

  MainWindow* again = new MainWindow();
  EXPECT_FALSE(again->IsPropertyWindowTabbed());
  EXPECT_TRUE(again->GetPropertyPanel()->GetTileCheckBox()->isChecked());
}

TEST_F(MainWindowSettings, RecentListKeepsTwentyDistinctFilesNewestFirst)
{
  MainWindow* w = new MainWindow();
  EXPECT_TRUE(RecentEntries(w).isEmpty());
  for (int i = 1; i <= 21; ++i)
    w->SetCurrentFile(QString("/data/file%1.trk").arg(i));
  QStringList files = RecentFiles();
  ASSERT_EQ(files.size(), 20);
  EXPECT_EQ(files.first(), "/data/file21.trk");
  EXPECT_EQ(files.last(), "/data/file2.trk") << "the 21st pushes the oldest out";

  w->SetCurrentFile("/data/file10.trk");
  files = RecentFiles();
  EXPECT_EQ(files.size(), 20);
  EXPECT_EQ(files.count("/data/file10.trk"), 1);
  EXPECT_EQ(files.first(), "/data/file10.trk");
  w->SetCurrentFile(QString());
  EXPECT_EQ(RecentFiles(), files) << "an empty path records nothing";

  const QStringList entries = RecentEntries(w);
  ASSERT_EQ(entries.size(), 20);
  EXPECT_EQ(entries[0], "&1 /data/file10.trk");
  EXPECT_EQ(entries[19], "&20 /data/file2.trk");
}

TEST_F(MainWindowSettings, WorkingScenesAreRecordedAsTheirTrackFile)
{
  MainWindow* w = FirstWindow();
  const QString folder = QDir(QDir::homePath()).filePath(".velumine");
  // Without data a working scene names nothing to reopen.
  w->SetCurrentFile(folder + "/velumine_tmp.scene");
  EXPECT_TRUE(RecentFiles().isEmpty());

  const QString tracks = TrackFile();
  ASSERT_TRUE(Load(w, tracks));
  EXPECT_EQ(RecentFiles(), QStringList({tracks})) << "a loaded track file is recorded";
  w->SetCurrentFile("/data/other.scene");
  w->SetCurrentFile(folder + "/VELUMINE_TMP_AUTOSAVE.scene");
  EXPECT_EQ(RecentFiles(), QStringList({tracks, "/data/other.scene"}));
  w->SetCurrentFile(folder + "/velumine_tmp.scene");
  EXPECT_EQ(RecentFiles(), QStringList({tracks, "/data/other.scene"}));
  // The numbered working scene of one duplicate or replace.
  w->SetCurrentFile(folder + "/velumine_tmp_4242_7.scene");
  EXPECT_EQ(RecentFiles(), QStringList({tracks, "/data/other.scene"}));
  // A scene of the same name elsewhere is a scene of the user's.
  w->SetCurrentFile("/data/velumine_tmp.scene");
  EXPECT_EQ(RecentFiles().first(), "/data/velumine_tmp.scene");
}

TEST_F(MainWindowSettings, ARecentEntryOpensItsFileAndOtherWindowsKeepTheirMenus)
{
  const QString tracks = TrackFile();
  MainWindow* first = FirstWindow();
  first->SetCurrentFile(tracks);
  MainWindow* second = NextWindow(first);
  EXPECT_EQ(RecentEntries(second), QStringList({"&1 " + tracks})) << "a new window reads the list";

  second->SetCurrentFile("/data/elsewhere.trk");
  EXPECT_EQ(RecentEntries(first), QStringList({"&1 " + tracks}))
      << "another window's record does not change it";
  EXPECT_EQ(RecentEntries(second).size(), 2);

  QAction* entry = nullptr;
  for (QAction* a : Menu(first, "File")->actions())
    if (a->text() == "&1 " + tracks)
      entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(QTest::qWaitFor([first] { return !first->IsLoading() && first->GetDocument(); }, 30000));
  EXPECT_EQ(first->GetTrackFileName(), tracks);
  EXPECT_TRUE(prompt.asked.isEmpty());
}
