// The number editors of the property panel's pages, used as a person uses them: a double click on the
// cell, keys, Enter or Escape. What the cell shows and what the group does afterwards agree with what
// was typed.

// Mouse events go through the window, as a person's do, so that a double click opens an editor.
#define QTEST_QPA_MOUSE_HANDLING

#include "ShellTestSupport.h"

#include "DoubleSpinBoxSlider.h"
#include "GridFilterBySlice.h"
#include "GridGroup.h"
#include "GridPropertyTreeWidget.h"
#include "OverviewPanel.h"
#include "OverviewTreeWidget.h"
#include "PropertyPanel.h"
#include "SpinBoxSlider.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TreeWidget.h"
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <functional>

namespace
{
// The stacked grid data set (24 lines of 20 mm, each with a property equal to its index) and one more
// track, not in the grid, along the xy diagonal: 20 steps of sqrt(2) mm, so the longest length has
// digits beyond two decimals (28.2843 mm).
const int kGridTracks = 24;
// Keys sent to no widget go to the one with the focus.
QWidget* const kFocus = nullptr;

class NumberEditors : public ShellTest
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    StackedGridDataSet data = MakeStackedGridDataSet();
    ASSERT_EQ(int(data.tracks.size()), kGridTracks);
    for (int i = 0; i < kGridTracks; ++i)
      data.tracks[i].properties = {float(i)};
    FixtureTrack diagonal;
    for (int k = 0; k <= 20; ++k)
      diagonal.points.insert(diagonal.points.end(), {0.5f + k, 0.5f + k, 35.5f});
    diagonal.properties = {0.0f};
    data.tracks.push_back(diagonal);
    ASSERT_TRUE(
        WriteTrackFile(dir.File("grid.trk"), MakeTrackHeader(40, 40, 40, 1, 1, 1, 0, 1), data.tracks));
    ASSERT_TRUE(WriteWholeFile(dir.File("grid.grid"), GridFileBytes(GridFileSpec{}, data.records)));

    window = FirstWindow();
    view = window->GetTrackWindow();
    view->SetLengthUnit(TrackView::LengthUnitMillimeter);
    ASSERT_TRUE(Load(window, Q(dir.File("grid.trk"))));
    panel = window->GetPropertyPanel();
    trackPage = panel->GetTrackPage();
    gridPage = panel->GetGridPage();
    grid = view->GetCurrentGridGroup();
    ASSERT_NE(grid, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  // Everything queued so far has been delivered.
  bool Drain()
  {
    bool done = false;
    QMetaObject::invokeMethod(
        window, [&done] { done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; }, 10000);
  }

  // A track group over every track, current on the Track page.
  TrackGroup* NewTrackGroup()
  {
    view->TrackNew();
    TrackGroup* tg = view->GetCurrentTrackGroup();
    const bool shown =
        tg && QTest::qWaitFor(
                  [&] { return Loaded(tg) && RowAt(trackPage, "Name")->text(1) == tg->GetName(); }, 30000);
    return shown ? tg : nullptr;
  }

  // The same, with its skip filter on so that the "Skip" row can be edited.
  TrackGroup* NewTrackGroupWithSkip()
  {
    TrackGroup* tg = NewTrackGroup();
    if (!tg)
      return nullptr;
    view->SetSkipEnabled(true, tg);
    return QTest::qWaitFor([&] { return RowAt(trackPage, "Skip")->isEnabled(1); }) ? tg : nullptr;
  }

  bool Loaded(TrackGroup* tg) const
  {
    return !view->IsTrackBeingBuilt() && tg->m_nNumberOfShownTracks == kGridTracks + 1;
  }

  TreeWidget* Page(const char* name) const { return QString(name) == "Grid" ? gridPage : trackPage; }

  // Double click in the number cell of a row, on the page brought to the front; the editor that opens.
  QWidget* Open(TreeWidget* page, QTreeWidgetItem* row)
  {
    panel->GetUpperTabWidget()->setCurrentWidget(page);
    for (QTreeWidgetItem* up = row->parent(); up; up = up->parent())
      up->setExpanded(true);
    page->scrollToItem(row);
    const QRect rect = page->visualItemRect(row);
    const int x = page->header()->sectionViewportPosition(1) + page->header()->sectionSize(1) / 4;
    QTest::mouseDClick(page->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, rect.center().y()));
    QWidget* editor = nullptr;
    (void)QTest::qWaitFor([&] { return (editor = page->itemWidget(row, 1)) != nullptr; });
    return editor;
  }

  static QAbstractSpinBox* BoxOf(QWidget* editor)
  {
    if (auto* control = qobject_cast<DoubleSpinBoxSlider*>(editor))
      return control->m_spinBox;
    if (auto* control = qobject_cast<SpinBoxSlider*>(editor))
      return control->m_spinBox;
    return qobject_cast<QAbstractSpinBox*>(editor);
  }

  // The number without prefix and suffix.
  static QString NumberOf(QAbstractSpinBox* box)
  {
    if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
      return d->cleanText();
    if (auto* i = qobject_cast<QSpinBox*>(box))
      return i->cleanText();
    return QString();
  }

  static bool Closed(TreeWidget* page, QTreeWidgetItem* row)
  {
    return QTest::qWaitFor([&] { return page->itemWidget(row, 1) == nullptr; });
  }

  double Low(TrackGroup* tg) const
  {
    double pair[2] = {0, 0};
    tg->GetLengthThreshold(pair);
    return pair[0];
  }
  double High(TrackGroup* tg) const
  {
    double pair[2] = {0, 0};
    tg->GetLengthThreshold(pair);
    return pair[1];
  }
  double GridEnd(int i) const
  {
    double pair[2] = {0, 0};
    grid->GetLengthThreshold(pair);
    return pair[i];
  }
  static double PropertyHigh(TrackGroup* tg)
  {
    double pair[2] = {0, 0};
    return tg->GetPropertyThreshold(0, pair) ? pair[1] : -1;
  }
  GridFilterBySlice* SliceY() const
  {
    TreeWidgetItem* row = RowAt(gridPage, "Slice Filters/Y");
    return row ? static_cast<GridFilterBySlice*>(row->userData(0)) : nullptr;
  }

  // Opens the row's editor, types (when there is text), and leaves it by the key: the cell and the value
  // are then as they were before it opened.
  void ExpectAsBefore(const char* pageName, const char* rowPath, const QString& typed, Qt::Key key,
                      const std::function<double()>& value)
  {
    SCOPED_TRACE(std::string(pageName) + " " + rowPath);
    TreeWidget* page = Page(pageName);
    TreeWidgetItem* row = RowAt(page, rowPath);
    ASSERT_NE(row, nullptr);
    const QString cell = row->text(1);
    const double before = value();
    QAbstractSpinBox* box = BoxOf(Open(page, row));
    ASSERT_NE(box, nullptr);
    if (!typed.isEmpty())
    {
      box->selectAll();
      QTest::keyClicks(box, typed);
      ASSERT_TRUE(QTest::qWaitFor([&] { return value() != before; })) << "typing applies at once";
    }
    QTest::keyClick(box, key);
    ASSERT_TRUE(Closed(page, row));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(row->text(1).toStdString(), cell.toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return value() == before; })) << value() << " instead of " << before;
  }

  MainWindow* window = nullptr;
  TrackView* view = nullptr;
  PropertyPanel* panel = nullptr;
  TreeWidget* trackPage = nullptr;
  TreeWidget* gridPage = nullptr;
  GridGroup* grid = nullptr;
};

struct TypedCase
{
  const char* page;
  const char* row;
  const char* typed;
  const char* cell; // what the cell shows after Enter
  std::function<double()> applied;
  double expected;
};
} // namespace

// Enter where the keys go; the editor closes on the cell and the group the case gives.
static void EnterAndExpect(QWidget* keys, TreeWidget* page, QTreeWidgetItem* row, const TypedCase& c)
{
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->itemWidget(row, 1) == nullptr; }));
  EXPECT_EQ(row->text(1).toStdString(), c.cell);
  EXPECT_TRUE(QTest::qWaitFor([&] { return c.applied() == c.expected; })) << c.applied();
}

// A data set opened with its grid file starts with a grid group: the overview highlights it, and the
// property panel shows its page, not an empty Track page.
TEST_F(NumberEditors, APanelOpensOnThePageOfTheGridGroupTheOverviewHighlights)
{
  auto* overview = window->GetOverviewPanel()->GetOverviewTree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return overview->currentItem() != nullptr; }));
  EXPECT_EQ(overview->currentItem()->text(0).toStdString(), "Grid 1");
  EXPECT_EQ(view->GetCurrentTrackGroup(), nullptr);
  EXPECT_EQ(panel->GetUpperTabWidget()->currentWidget(), gridPage);
  EXPECT_FALSE(gridPage->isColumnHidden(0));
  EXPECT_EQ(RowAt(gridPage, "Name")->text(1).toStdString(), "Grid 1");
}

// Each key is applied as it is typed and the panel writes the row again; the digits after the point
// reach the group and the cell all the same.
TEST_F(NumberEditors, TypedDecimalsAreWhatIsApplied)
{
  TrackGroup* tg = NewTrackGroupWithSkip();
  ASSERT_NE(tg, nullptr);

  const TypedCase cases[] = {
      {"Track", "Length Threshold/Low", "12.5", "12.5 mm", [&] { return Low(tg); }, 12.5},
      {"Track", "Length Threshold/Low", "1.5", "1.5 mm", [&] { return Low(tg); }, 1.5},
      {"Track", "Length Threshold/High", "27.25", "27.25 mm", [&] { return High(tg); }, 27.25},
      {"Track", "Skip", "45.5", "45.5%", [&] { return tg->GetSkip(); }, 45.5},
      {"Track", "property0/High", "0.5", "0.5", [&] { return PropertyHigh(tg); }, 0.5},
      {"Track", "Weight/High", "0.75", "0.75", [&] { return tg->m_dWeightThreshold[1]; }, 0.75},
      {"Grid", "Length Threshold/Low", "10.5", "10.5 mm", [&] { return GridEnd(0); }, 10.5},
  };
  for (const TypedCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.page) + " " + c.row + " " + c.typed);
    TreeWidget* page = Page(c.page);
    TreeWidgetItem* row = RowAt(page, c.row);
    ASSERT_NE(row, nullptr);
    QAbstractSpinBox* box = BoxOf(Open(page, row));
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->text().toStdString().find(c.typed), 0u)
        << "the editor shows " << box->text().toStdString();
    EnterAndExpect(box, page, row, c);
  }
}

// Enter on an editor opened and left as it was changes nothing: a High at the longest track, whose
// length has more digits than the editor shows, keeps that track.
TEST_F(NumberEditors, AnEditorConfirmedUnchangedChangesNothing)
{
  TrackGroup* tg = NewTrackGroup();
  ASSERT_NE(tg, nullptr);
  const double longest = window->GetDocument()->m_fMaxLength;
  ASSERT_GT(longest, 28.28);
  view->SetTrackGroupLengthThresholdInUnit(0, longest, TrackView::LengthUnitMillimeter, tg);
  // The grid group's High as a scene could give it; the page shows the group again.
  grid->SetLengthThreshold(0, 20.12345, true);
  qobject_cast<GridPropertyTreeWidget*>(gridPage)->UpdateGridGroup(grid, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Loaded(tg) && High(tg) == longest; }));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return RowAt(gridPage, "Length Threshold/High")->text(1) == QString("%1 mm").arg(GridEnd(1)); }));
  ASSERT_NE(GridEnd(1), 20.12);

  ExpectAsBefore("Track", "Length Threshold/High", "", Qt::Key_Return, [&] { return High(tg); });
  ExpectAsBefore("Track", "Length Threshold/Low", "", Qt::Key_Return, [&] { return Low(tg); });
  ExpectAsBefore("Grid", "Length Threshold/High", "", Qt::Key_Return, [&] { return GridEnd(1); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return Loaded(tg); })) << tg->m_nNumberOfShownTracks << " tracks shown";
}

// Right after the double click the number has the keyboard, its text selected: digits replace it, and
// Up steps it instead of moving the tree's current row.
TEST_F(NumberEditors, TheNumberHasTheKeysOnceTheEditorOpens)
{
  TrackGroup* tg = NewTrackGroupWithSkip();
  ASSERT_NE(tg, nullptr);

  const TypedCase cases[] = {
      {"Track", "Length Threshold/Low", "3", "3 mm", [&] { return Low(tg); }, 3},
      {"Track", "Length Threshold/High", "25", "25 mm", [&] { return High(tg); }, 25},
      {"Track", "Skip", "10", "10%", [&] { return tg->GetSkip(); }, 10},
      {"Grid", "Slice Filters/Y", "7", "7", [&] { return SliceY() ? SliceY()->GetSlice() + 1 : -1; }, 7},
  };
  for (const TypedCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.page) + " " + c.row);
    TreeWidget* page = Page(c.page);
    TreeWidgetItem* row = RowAt(page, c.row);
    ASSERT_NE(row, nullptr);
    QAbstractSpinBox* box = BoxOf(Open(page, row));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(box->findChild<QLineEdit*>()->selectedText().toStdString(), NumberOf(box).toStdString());

    // Keys go where the focus is, as a person's do.
    QTest::keyClicks(kFocus, c.typed);
    EnterAndExpect(kFocus, page, row, c);
  }

  TreeWidgetItem* low = RowAt(trackPage, "Length Threshold/Low");
  auto* box = qobject_cast<QDoubleSpinBox*>(BoxOf(Open(trackPage, low)));
  ASSERT_NE(box, nullptr);
  const double before = box->value();
  QTest::keyClick(kFocus, Qt::Key_Up);
  EXPECT_EQ(trackPage->currentItem(), low);
  EXPECT_EQ(box->value(), before + box->singleStep());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Low(tg) == before + box->singleStep(); }));
}

// Escape after typing closes the editor on the number it opened with, and the group is given that number
// again: the cell and the group agree, also on rows the panel does not write again while typing.
TEST_F(NumberEditors, EscapeTakesBackWhatTheEditorApplied)
{
  TrackGroup* tg = NewTrackGroup();
  ASSERT_NE(tg, nullptr);

  ExpectAsBefore("Track", "Weight/High", "0.75", Qt::Key_Escape, [&] { return tg->m_dWeightThreshold[1]; });
  ExpectAsBefore("Track", "Length Threshold/Low", "5.5", Qt::Key_Escape, [&] { return Low(tg); });
  ExpectAsBefore("Grid", "Length Threshold/Low", "5.5", Qt::Key_Escape, [&] { return GridEnd(0); });
  ExpectAsBefore("Grid", "Slice Filters/Y", "7", Qt::Key_Escape,
                 [&] { return SliceY() ? SliceY()->GetSlice() + 1 : -1; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return Loaded(tg); })) << tg->m_nNumberOfShownTracks << " tracks shown";
}
