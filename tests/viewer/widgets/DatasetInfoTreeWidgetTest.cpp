/*
 * Loads a small generated track file into a real main window and checks the rows that the
 * information tree builds from it. The fixture creates the window, a holder widget and the tree in
 * that order, since the tree finds its track window through its parents. WriteTracks makes a file
 * with known figures, Load waits for the document, and Column reads the rows back as text lists.
 * Later tests change the length unit, remap the grid or close the file and compare the rows again.
 * One test needs no window and checks the file size text alone.
 */
#include "DatasetInfoTreeWidget.h"
#include "MainWindow.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"
#include "WidgetTestSupport.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The tree in a plain test window whose parent is a real main window, as a dock will hold it.
class DatasetInfo : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseWidgetTestSettings();
    window = new MainWindow();
    // Qt::Window makes the holder a window of its own while it remains a child of the main window,
    // which therefore deletes it and the tree; the fixture deletes neither.
    holder = new QWidget(window, Qt::Window);
    tree = new DatasetInfoTreeWidget(holder);
  }

  void TearDown() override
  {
    // Closing is completed by the event loop, so the wait lets the window leave the list before
    // dir and prompt are destroyed with the fixture.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }

  // Two 6 mm tracks (7 points each) on a 1.25 x 1.25 x 2.5 mm grid, recorded as acquired in LAS order.
  QString WriteTracks()
  {
    TRACK_HEADER header = MakeTrackHeader(20, 16, 8, 1.25f, 1.25f, 2.5f);
    // Four bytes, so that the terminating zero is copied along with the three letters.
    std::memcpy(header.original_voxel_order, "LAS", 4);
    const float orientation[6] = {1, 0, 0, 0, 1, 0};
    std::memcpy(header.image_orientation_patient, orientation, sizeof(orientation));
    std::vector<FixtureTrack> tracks(2);
    // x runs from 2 to 8 in steps of 1 mm while y is 3 or 7 and z is 5. Each track thus has 6
    // segments and is 6 mm long, which gives the 12 segments and "6 mm" expected below.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i <= 6; ++i)
        tracks[t].points.insert(tracks[t].points.end(), {2.0f + i, 3.0f + 4 * t, 5.0f});
    EXPECT_TRUE(WriteTrackFile(dir.File("tracks.trk"), header, tracks));
    return QString::fromStdString(dir.File("tracks.trk"));
  }

  bool Load(const QString& path)
  {
    window->LoadTrackFile(path);
    // qWaitFor keeps events running while it polls. Asking for a document as well makes a load
    // that ends without one return false after 30 seconds.
    return QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000);
  }

  QStringList Column(int column) const
  {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      texts << tree->topLevelItem(i)->text(column);
    return texts;
  }

  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* window = nullptr; // deletes itself when closed
  QWidget* holder = nullptr;
  DatasetInfoTreeWidget* tree = nullptr;
};
} // namespace

TEST(DatasetInfoFileSize, GroupsDigitsByThree)
{
  // 999 and 1000 lie on both sides of the first comma, 100000 must not get a leading one, and the
  // last size does not fit in 32 bits.
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 Bytes"},
      {999, "999 Bytes"},
      {1000, "1,000 Bytes"},
      {1080, "1,080 Bytes"},
      {1234567, "1,234,567 Bytes"},
      {100000, "100,000 Bytes"},
      {12345678901, "12,345,678,901 Bytes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DatasetInfoTreeWidget::FileSizeText(c.first), c.second);
}

TEST_F(DatasetInfo, EmptyUntilAFileOpensThenElevenRows)
{
  EXPECT_EQ(tree->GetTrackWindow(), window->GetTrackWindow()) << "found through the parent chain";
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_FALSE(tree->rootIsDecorated());
  const QString path = WriteTracks();
  ASSERT_TRUE(Load(path));

  EXPECT_EQ(Column(0), (QStringList{"File Name", "Full Path", "File Size", "Dimension", "Voxel Size",
                                    "Image Orientation", "Voxel Order Transformation", "Track Count",
                                    "Maximum Length", "Line Segment Count", "More Stats"}));
  const QStringList values = Column(1);
  // Stops here on a wrong row count, because the checks below index the list up to 10.
  ASSERT_EQ(values.size(), 11);
  EXPECT_EQ(values[0], "tracks.trk");
  EXPECT_EQ(values[1], QDir::fromNativeSeparators(QString::fromStdString(dir.Path())));
  EXPECT_EQ(values[2], "1,176 Bytes") << "1000-byte header and two records of 4 + 7 x 12 bytes";
  EXPECT_EQ(values[3], "[20 16 8]");
  EXPECT_EQ(values[4], "[1.25mm 1.25mm 2.5mm]");
  EXPECT_EQ(values[5], "(1.000, 0.000, 0.000), (0.000, 1.000, 0.000)");
  EXPECT_EQ(values[6], "LAS -> LPS");
  EXPECT_EQ(values[7], "2");
  EXPECT_EQ(values[8], "6 mm");
  EXPECT_EQ(values[9], "12");
  EXPECT_EQ(values[10], "View...");

  auto* first = TreeWidgetItem::FromItem(tree->topLevelItem(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->editorType(1), EditorTypeSelectableText);
  auto* stats = TreeWidgetItem::FromItem(tree->topLevelItem(10));
  EXPECT_EQ(stats->editorType(1), EditorTypePushButton);
  EXPECT_EQ(stats->data(1, TreeItemRoleValue).toString(), "View...");
}

TEST_F(DatasetInfo, LengthUnitRewritesOnlyTheLengthRow)
{
  ASSERT_TRUE(Load(WriteTracks()));
  const QStringList before = Column(1);
  window->GetTrackWindow()->SetLengthUnit(TrackView::LengthUnitVoxel);
  QStringList after = Column(1);
  EXPECT_EQ(after[8], QString::number(window->GetDocument()->m_fMaxLengthInVoxel, 'g', 6) + " ");
  EXPECT_NE(after[8], before[8]);
  // With the length row put back to its old text, one comparison of the whole lists shows that the
  // other ten rows did not change.
  after[8] = before[8];
  EXPECT_EQ(after, before);
}

// A re-mapped grid announces the data set again: one set of rows with the new figures; closing empties.
TEST_F(DatasetInfo, SecondAnnouncementRebuildsAndCloseEmpties)
{
  ASSERT_TRUE(Load(WriteTracks()));
  const int dim[3] = {10, 8, 4};
  const float voxel[3] = {2.5f, 2.5f, 0.9375f};
  ASSERT_TRUE(window->GetDocument()->RemapVolume(dim, voxel));
  // Announced twice on top of the load: rows that were appended and not rebuilt would add up to 33
  // instead of 11.
  emit window->FileOpened(true);
  emit window->FileOpened(true);
  ASSERT_EQ(tree->topLevelItemCount(), 11);
  EXPECT_EQ(tree->topLevelItem(3)->text(1), "[10 8 4]");
  EXPECT_EQ(tree->topLevelItem(4)->text(1), "[2.5mm 2.5mm 0.938mm]");

  window->FileClose();
  EXPECT_TRUE(QTest::qWaitFor([this] { return tree->topLevelItemCount() == 0; }));
  tree->UpdateLengthUnit(1); // without rows or document: nothing to write, nothing to crash
  EXPECT_EQ(tree->topLevelItemCount(), 0);
}
