// Mouse events go through the window, as a person's do, so that a double click opens an editor.
#define QTEST_QPA_MOUSE_HANDLING

#include "TrackPanelTestSupport.h"

#include "DoubleSpinBoxSlider.h"
#include "PropertyPanel.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

#include <iterator>

// A real click on an ROI-filter row, on a real display: with the pages tiled the ROI becomes current
// and the view announces it.
TEST_F(TrackPanelTest, ASingleClickOnAnROIRowTriggersItWhileTiled)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  ROI* sphere = AddROI("sphere", ROITypeSphere);
  ROI* other = AddROI("other", ROITypeSphere);
  view->ToggleROIFilter(tg, sphere);
  view->SetCurrentROI(other);
  window->GetPropertyPanel()->SetTabbed(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));
  TreeWidgetItem* row = Child(tree->ROIFiltersRow(), 0);
  ASSERT_NE(row, nullptr);
  tree->ROIFiltersRow()->setExpanded(true);
  tree->scrollToItem(row);
  QRect cell = tree->visualItemRect(row);
  cell.setRight(tree->columnWidth(0) - 1);

  qRegisterMetaType<ROI*>("ROI*");
  QSignalSpy triggered(view, SIGNAL(ROITriggered(ROI*)));
  // Away from the check box at the left of the label.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(cell.right() - 10, cell.center().y()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return triggered.count() == 1; }, 5000));
  EXPECT_EQ(triggered.first().at(0).value<ROI*>(), sphere);
  EXPECT_EQ(view->GetCurrentROI(), sphere);
  EXPECT_TRUE(tg->HasROI(sphere)) << "the click did not toggle the filter";
}

namespace
{
QAction* MenuAction(MainWindow* window, const QString& text)
{
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text() == text)
      return action;
  return nullptr;
}
} // namespace

// The main window's own "Track" page, first of the property panel, follows File > Open and Add.
TEST_F(TrackPanelTest, ThePageFollowsFileOpenAndAdd)
{
  PropertyPanel* panel = window->GetPropertyPanel();
  ASSERT_NE(panel, nullptr);
  auto* page = qobject_cast<TrackPropertyTreeWidget*>(panel->GetTrackPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(panel->GetUpperTabWidget()->indexOf(page), 0);
  EXPECT_EQ(panel->GetUpperTabWidget()->tabText(0), "Track");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  ASSERT_TRUE(WriteTracks("tracks.trk"));
  ASSERT_TRUE(WriteTracks("more.trk"));
  QAction* open = MenuAction(window, "&Open Track or Scene...");
  QAction* add = MenuAction(window, "&Add Track...");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(add, nullptr);
  prompt.fileAnswers << QString::fromStdString(dir.File("tracks.trk"));
  open->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(page->GetCurrentTrackGroup(), view->GetCurrentTrackGroup());
  EXPECT_EQ(page->NameRow()->text(1), "Track 1");
  EXPECT_EQ(page->PropertyRows().size(), 3);
  EXPECT_TRUE(page->FileIdsRow()->isHidden());
  EXPECT_FALSE(page->isColumnHidden(0)) << "a current group shows the page";

  prompt.fileAnswers << QString::fromStdString(dir.File("more.trk"));
  add->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return !window->IsLoading() && window->GetDocument()->m_listTrackFiles.size() == 2; }, 30000));
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(page->FileIdsRow()->isHidden());
  EXPECT_EQ(page->FileIdsRow()->childCount(), 2);
  EXPECT_EQ(page->StatsRow()->child(0)->text(1),
            QString::number(view->GetCurrentTrackGroup()->m_nNumberOfShownTracks));
}

namespace
{
// Tracks along x on voxels of 1 x 2 x 3 mm, 1 mm between points: 3, 6, 8, 13, 18 and 25 voxel steps (and
// millimetres), so that a range in voxels read as millimetres, or converted with the largest voxel edge,
// selects other tracks.
const int kSteps[] = {3, 6, 8, 13, 18, 25};

bool WriteStepTracks(const std::string& path)
{
  std::vector<FixtureTrack> tracks;
  for (int steps : kSteps)
  {
    FixtureTrack t;
    for (int k = 0; k <= steps; ++k)
      t.points.insert(t.points.end(), {0.5f + k, 5.0f, 4.5f});
    tracks.push_back(t);
  }
  return WriteTrackFile(path, MakeTrackHeader(30, 10, 10, 1, 2, 3), tracks);
}

QList<int> Shown(TrackGroup* tg)
{
  QList<int> shown;
  for (int i = 0; i < int(std::size(kSteps)); ++i)
    if (tg->m_fWeights[i] > 0)
      shown << i;
  return shown;
}

// Opens the cell's editor by a double click and gives back its spin box, focused.
QDoubleSpinBox* OpenEditor(QTreeWidget* tree, QTreeWidgetItem* row)
{
  tree->scrollToItem(row);
  const QRect rect = tree->visualItemRect(row);
  const int x = tree->header()->sectionViewportPosition(1) + tree->header()->sectionSize(1) / 4;
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, rect.center().y()));
  DoubleSpinBoxSlider* control = nullptr;
  (void)QTest::qWaitFor([&]
                        { return (control = qobject_cast<DoubleSpinBoxSlider*>(tree->itemWidget(row, 1))); });
  if (!control)
    return nullptr;
  control->m_spinBox->setFocus();
  (void)QTest::qWaitFor([&] { return control->m_spinBox->hasFocus(); });
  return control->m_spinBox;
}

// Enter in the editor, which then closes.
bool Enter(QTreeWidget* tree, QTreeWidgetItem* row, QDoubleSpinBox* box)
{
  QTest::keyClick(box, Qt::Key_Return);
  return QTest::qWaitFor([&] { return tree->itemWidget(row, 1) == nullptr; });
}
} // namespace

// A range a brief set in voxels, in a view counting millimetres, edited as a user does: double click on
// Low or High of "Length Threshold", type, Enter. The editors show the row's numbers in voxels, and the
// range stays in voxels.
TEST_F(TrackPanelTest, LengthEditorsWorkInTheUnitTheRangeIsHeldIn)
{
  ASSERT_TRUE(WriteStepTracks(dir.File("tracks.trk")));
  window->LoadTrackFile(QString::fromStdString(dir.File("tracks.trk")));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000));
  for (int i = 0; i < int(std::size(kSteps)); ++i)
    ASSERT_EQ(window->GetDocument()->m_tracks[i].fLengthInVoxel, kSteps[i]) << i;
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  ASSERT_TRUE(view->TrackNewFromBrief("length(5,20,voxel);"));
  ASSERT_TRUE(Drain());
  TrackGroup* tg = Current();
  ASSERT_EQ(tree->GetCurrentTrackGroup(), tg);
  ASSERT_EQ(tree->LengthRow()->text(1).toStdString(), "[5,  20]");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(tg) == QList<int>{1, 2, 3, 4}; }));

  holder->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));
  tree->LengthRow()->setExpanded(true);

  // Low opens at what the row shows, and Enter leaves the range as it was.
  TreeWidgetItem* low = Child(tree->LengthRow(), 0);
  QDoubleSpinBox* box = OpenEditor(tree, low);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "5.00");
  ASSERT_TRUE(Enter(tree, low, box));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->LengthRow()->text(1).toStdString(), "[5,  20]");
  EXPECT_EQ(low->text(1).toStdString(), "5");

  // High set to 10 keeps exactly the tracks of 5 to 10 voxel steps.
  TreeWidgetItem* high = Child(tree->LengthRow(), 1);
  box = OpenEditor(tree, high);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "20.00");
  box->selectAll();
  QTest::keyClicks(box, "10");
  ASSERT_TRUE(Enter(tree, high, box));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->LengthRow()->text(1).toStdString(), "[5,  10]");
  EXPECT_FALSE(tg->GetLengthInMM());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(tg) == QList<int>{1, 2}; }));
  EXPECT_EQ(Shown(tg), (QList<int>{1, 2}));
}

// Ends past the longest track (25 mm): a new group's High is the longest + 1, and a brief may set either
// end higher. Each editor opens at the value its cell shows, and Enter without a change leaves the row,
// the range and the shown tracks as they were; typing a lower High in an open editor keeps it open.
TEST_F(TrackPanelTest, LengthEditorsOpenAtTheirCellsPastTheLongestTrack)
{
  ASSERT_TRUE(WriteStepTracks(dir.File("tracks.trk")));
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  window->LoadTrackFile(QString::fromStdString(dir.File("tracks.trk")));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000));
  ASSERT_TRUE(Drain());
  ASSERT_EQ(window->GetDocument()->m_fMaxLength, 25.0f);
  holder->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));

  struct Case
  {
    const char* brief; // null: the group the file opened with
    const char* summary;
    const char* editors[2]; // what Low and High open at
    QList<int> shown;
  };
  const Case cases[] = {
      {nullptr, "[0 mm,  26 mm]", {"0.00 mm", "26.00 mm"}, {0, 1, 2, 3, 4, 5}},
      {"length(5,200);", "[5 mm,  200 mm]", {"5.00 mm", "200.00 mm"}, {1, 2, 3, 4, 5}},
      {"length(30,40);", "[30 mm,  40 mm]", {"30.00 mm", "40.00 mm"}, {}},
      {"length(30,40,voxel);", "[30,  40]", {"30.00", "40.00"}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.brief ? c.brief : "the file's group");
    if (c.brief)
    {
      ASSERT_TRUE(view->TrackNewFromBrief(c.brief));
    }
    ASSERT_TRUE(Drain());
    TrackGroup* tg = Current();
    ASSERT_EQ(tree->GetCurrentTrackGroup(), tg);
    ASSERT_EQ(tree->LengthRow()->text(1).toStdString(), c.summary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(tg) == c.shown; }));
    double before[2] = {0, 0};
    tg->GetLengthThreshold(before);
    tree->LengthRow()->setExpanded(true);
    for (int i = 0; i < 2; ++i)
    {
      TreeWidgetItem* row = Child(tree->LengthRow(), i);
      const QString cell = row->text(1);
      QDoubleSpinBox* box = OpenEditor(tree, row);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text().toStdString(), c.editors[i]) << "the cell shows " << cell.toStdString();
      ASSERT_TRUE(Enter(tree, row, box));
      ASSERT_TRUE(Drain());
      EXPECT_EQ(row->text(1).toStdString(), cell.toStdString());
      EXPECT_EQ(tree->LengthRow()->text(1).toStdString(), c.summary);
      double after[2] = {0, 0};
      tg->GetLengthThreshold(after);
      EXPECT_EQ(after[0], before[0]);
      EXPECT_EQ(after[1], before[1]);
      EXPECT_EQ(Shown(tg), c.shown);
    }
  }

  // Each key typed moves High, and with it the range the editors reach; the open editor is the user's
  // and stays until Enter.
  ASSERT_TRUE(view->TrackNewFromBrief("length(5,200);"));
  ASSERT_TRUE(Drain());
  TrackGroup* tg = Current();
  TreeWidgetItem* high = Child(tree->LengthRow(), 1);
  QPointer<QDoubleSpinBox> typed = OpenEditor(tree, high);
  ASSERT_NE(typed, nullptr);
  typed->selectAll();
  QTest::keyClicks(typed, "100");
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(typed && tree->itemWidget(high, 1)) << "the editor closed while typing";
  ASSERT_TRUE(Enter(tree, high, typed));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->LengthRow()->text(1).toStdString(), "[5 mm,  100 mm]");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(tg) == QList<int>{1, 2, 3, 4, 5}; }));
  QDoubleSpinBox* box = OpenEditor(tree, high);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "100.00 mm");
}
