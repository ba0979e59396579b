/*
 * Checks the segmentation that combines a label volume with a colour table and shows the active
 * label as a VTK surface. Load takes a volume and a table, picks the smallest label, builds its
 * surface and announces the result by signals, which the tests count with spies created
 * beforehand. The table cases call LoadLUT directly. Names and colours come from the table where
 * it has an entry, otherwise from fallbacks that the tests pin down. The remaining cases cover
 * visibility, copying and ownership of attached data.
 */
#include "Segmentation.h"

#include "TempDir.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QtGlobal>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkProperty.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// The sizes differ on every axis, and so do the voxel sizes, so swapped axes change the result.
// The grid has 8 * 6 * 4 = 192 voxels.
const int kDims[3] = {8, 6, 4};
const float kVoxel[3] = {2, 1, 3};

// x runs fastest: At(1, 1, 1) is 1 + 8 * (1 + 6 * 1) = 57.
int At(int x, int y, int z)
{
  return x + kDims[0] * (y + kDims[1] * z);
}

// Label 3 fills voxels x 1..2, y 1..2, z 1; label 9 fills x 5..6, y 3..4, z 2; the rest is background.
std::vector<double> TwoBlocks()
{
  // Both blocks keep clear of the volume's border and of each other, so the bounds of a surface
  // tell which label it was built from.
  std::vector<double> v(kDims[0] * kDims[1] * kDims[2], 0.0);
  for (int y = 1; y <= 2; y++)
    for (int x = 1; x <= 2; x++)
      v[At(x, y, 1)] = 3;
  for (int y = 3; y <= 4; y++)
    for (int x = 5; x <= 6; x++)
      v[At(x, y, 2)] = 9;
  return v;
}

// The default type stores whole numbers. Tests that need values such as 0.5 or 2.5 must ask for
// DT_FLOAT32 to keep the fraction.
std::string WriteLabelVolume(const TempDir& dir, const std::string& name, const std::vector<double>& values,
                             int datatype = DT_INT16)
{
  VolumeFixtureSpec spec;
  spec.datatype = datatype;
  spec.dims = {kDims[0], kDims[1], kDims[2]};
  return WriteVolumeFixture(dir.File(name), VolumeForm::Nii, spec, values);
}

// The file name is fixed, so a second call in the same directory overwrites the first table. A
// test that needs two tables at once has to write the other itself.
QString WriteLut(const TempDir& dir, const std::string& text)
{
  const std::string path = dir.File("labels.txt");
  // ASSERT_TRUE can't be used here: it returns without a value, and this function returns a
  // string.
  EXPECT_TRUE(WriteWholeFile(path, text));
  return QString::fromStdString(path);
}

// Collects the debug log while alive.
class LogCapture
{
public:
  // Qt takes a plain function pointer as handler, so the lambda can't capture the object and
  // writes to a static list instead. Two captures alive at once would share and clear the same
  // lines.
  LogCapture()
  {
    s_lines.clear();
    m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg)
                                        { s_lines.append(msg); });
  }
  // Puts the earlier handler back, so messages after the test go where they went before.
  ~LogCapture() { qInstallMessageHandler(m_previous); }
  const QStringList& Lines() const { return s_lines; }

private:
  static QStringList s_lines;
  QtMessageHandler m_previous;
};
QStringList LogCapture::s_lines;

// The actor's surface bounds in grid millimetres; false without geometry.
bool SurfaceBounds(vtkActor* actor, double b[6])
{
  vtkMapper* mapper = actor->GetMapper();
  if (!mapper)
    return false;
  // The pipeline runs on demand, so it is brought up to date before the bounds are read.
  mapper->Update();
  mapper->GetBounds(b);
  // VTK reports empty geometry with the minimum above the maximum, which this comparison turns
  // into false.
  return b[0] <= b[1];
}

// The dilated surface of a block of voxels lo..hi stays within lo * size .. (hi + 2) * size on each axis.
void ExpectBoundsAroundBlock(const double b[6], const int lo[3], const int hi[3])
{
  // For label 3, x voxels 1..2 of 2 mm must stay within 1 * 2 = 2 and (2 + 2) * 2 = 8 mm. The last
  // check demands more than half a voxel of extent, so a flat or collapsed surface fails too.
  for (int k = 0; k < 3; k++)
  {
    EXPECT_GE(b[2 * k], lo[k] * kVoxel[k] - 1e-6) << "axis " << k;
    EXPECT_LE(b[2 * k + 1], (hi[k] + 2) * kVoxel[k] + 1e-6) << "axis " << k;
    EXPECT_GT(b[2 * k + 1] - b[2 * k], 0.5 * kVoxel[k]) << "axis " << k;
  }
}

void ExpectActorColor(vtkActor* actor, int r, int g, int b)
{
  // VTK colours run from 0 to 1 and table colours from 0 to 255, so 200 is compared as 200 / 255.
  double c[3];
  actor->GetProperty()->GetColor(c);
  EXPECT_NEAR(c[0], r / 255.0, 1e-9);
  EXPECT_NEAR(c[1], g / 255.0, 1e-9);
  EXPECT_NEAR(c[2], b / 255.0, 1e-9);
}
} // namespace

TEST(SegmentationLutTest, ParsesEntriesSkipsCommentsBlanksAndShortLinesAndReadsBadNumbersAsZero)
{
  TempDir dir;
  const QString path = WriteLut(dir,
                                "# index name r g b a\n"          // 1
                                "17 RegionA 0 118 14 0\n"         // 2: the sixth field is ignored
                                "\n"                              // 3
                                "   \t  \n"                       // 4
                                "   # indented comment 1 2 3 4\n" // 5
                                "#5 Hidden 1 2 3\n"               // 6
                                "4 Four 1 2\n"                    // 7: missing colour
                                "3 First 1 1 1\n"                 // 8
                                "  3\tSecond\t20  30 40  \n"      // 9: replaces line 8
                                "x NotANumber 1 2 3\n"            // 10: label counts as 0
                                "6 Six 300 0 0\n"                 // 11: not clamped
                                "7 Seven red 0 0\n"               // 12: red counts as 0
                                "8 Eight 1.5 0 9\n"               // 13: red counts as 0
                                "-2 Negative 255 0 255\n");       // 14
  Segmentation seg(kDims, kVoxel);
  // The capture has to be in place before LoadLUT, because skipped lines are reported during
  // parsing.
  LogCapture log;
  ASSERT_TRUE(seg.LoadLUT(path));
  EXPECT_EQ(seg.GetLUTFileName(), path);

  const struct
  {
    int label;
    const char* name;
    int r, g, b;
  } entries[] = {{17, "RegionA", 0, 118, 14}, {3, "Second", 20, 30, 40}, {-2, "Negative", 255, 0, 255},
                 {0, "NotANumber", 1, 2, 3},   {7, "Seven", 0, 0, 0},  {8, "Eight", 0, 0, 9}};
  for (const auto& e : entries)
  {
    EXPECT_TRUE(seg.HasLUTIndex(e.label)) << e.label;
    EXPECT_EQ(seg.GetLabelName(e.label).toStdString(), e.name);
    // Alpha is 255 for each entry, RegionA included, although its line carries a sixth field of 0.
    EXPECT_EQ(seg.GetLabelColor(e.label), QColor(e.r, e.g, e.b, 255)) << e.label;
    const Segmentation::LUT_Item item = seg.GetLUTItem(e.label);
    EXPECT_EQ(item.nValue, e.label);
    EXPECT_EQ(item.nAlpha, 255);
  }
  for (int skipped : {4, 5})
    EXPECT_FALSE(seg.HasLUTIndex(skipped)) << skipped;
  // The raw item is read here instead of the colour, since QColor does not accept a component of
  // 300.
  EXPECT_EQ(seg.GetLUTItem(6).nRed, 300);

  // Short lines are named in the debug log; comments and blanks are not.
  EXPECT_EQ(log.Lines().filter("line 7 skipped").size(), 1);
  EXPECT_EQ(log.Lines().filter("skipped").size(), 1);
}

TEST(SegmentationLutTest, UnreadableTableEmptiesTheTableAndKeepsThePath)
{
  TempDir dir;
  Segmentation seg(kDims, kVoxel);
  const QString path = WriteLut(dir, "1 One 10 20 30\n");
  ASSERT_TRUE(seg.LoadLUT(path));
  ASSERT_TRUE(seg.HasLUTIndex(1));

  EXPECT_FALSE(seg.LoadLUT(QString::fromStdString(dir.File("missing.txt"))));
  EXPECT_FALSE(seg.HasLUTIndex(1));
  // The path names the last table that could be read. After a failed reload it does not mean that
  // its entries are still held.
  EXPECT_EQ(seg.GetLUTFileName(), path);
}

TEST(SegmentationLutTest, LabelsWithoutEntryGetYellowNumbersAndAStableRandomColour)
{
  Segmentation seg(kDims, kVoxel);
  EXPECT_EQ(seg.GetLabelColor(3), QColor(255, 255, 0));
  EXPECT_EQ(seg.GetLabelName(3), QString("3"));
  EXPECT_EQ(seg.GetLabelName(-12), QString("-12"));

  // GetLUTItem draws a colour on the first request for a label and remembers it. The seed makes
  // that draw repeatable; GetLabelColor stays yellow throughout.
  std::srand(7);
  const Segmentation::LUT_Item first = seg.GetLUTItem(3);
  EXPECT_EQ(first.nValue, 3);
  EXPECT_TRUE(first.strName.isEmpty());
  EXPECT_EQ(first.nAlpha, 255);
  for (int c : {first.nRed, first.nGreen, first.nBlue})
  {
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 255);
  }
  std::srand(99); // a new draw would now differ
  for (int i = 0; i < 3; i++)
  {
    const Segmentation::LUT_Item again = seg.GetLUTItem(3);
    EXPECT_EQ(again.nRed, first.nRed);
    EXPECT_EQ(again.nGreen, first.nGreen);
    EXPECT_EQ(again.nBlue, first.nBlue);
  }
  // Several labels: not all the same colour
  const Segmentation::LUT_Item other = seg.GetLUTItem(4);
  const Segmentation::LUT_Item third = seg.GetLUTItem(5);
  // This fails only if all three labels share one colour, so a chance match between two of them
  // does no harm.
  EXPECT_FALSE(other.nRed == first.nRed && other.nGreen == first.nGreen && other.nBlue == first.nBlue &&
               third.nRed == first.nRed && third.nGreen == first.nGreen && third.nBlue == first.nBlue);
  EXPECT_EQ(seg.GetLabelColor(3), QColor(255, 255, 0)) << "assigned colours are not the table's";
}

TEST(SegmentationTest, LoadTakesLabelsTableAndSmallestLabelAndBuildsItsSurface)
{
  TempDir dir;
  const std::string volume = WriteLabelVolume(dir, "parcels", TwoBlocks());
  // Label 9 comes first in the table, yet 3 must become active: the choice follows the label
  // values in the volume, not the order of the table.
  const QString lut = WriteLut(dir, "9 Nine 10 20 30\n3 Three 200 100 50\n");
  Segmentation seg(kDims, kVoxel);
  QSignalSpy active(&seg, SIGNAL(ActiveLabelChanged(int)));
  QSignalSpy changed(&seg, SIGNAL(PropChanged()));
  ASSERT_TRUE(seg.Load(QString::fromStdString(volume), lut));

  EXPECT_EQ(seg.GetFileName().toStdString(), volume);
  EXPECT_EQ(seg.GetLUTFileName(), lut);
  EXPECT_EQ(seg.GetLabels(), (QList<int>{3, 9}));
  EXPECT_EQ(seg.GetActiveLabelId(), 3);
  ASSERT_EQ(active.count(), 1);
  EXPECT_EQ(active.at(0).at(0).toInt(), 3);
  // Loading volume and table, choosing the label and building the surface are reported together by
  // a single PropChanged.
  EXPECT_EQ(changed.count(), 1);

  ASSERT_EQ(seg.GetActors().size(), 1);
  double b[6];
  ASSERT_TRUE(SurfaceBounds(seg.GetActors().first(), b));
  const int lo[3] = {1, 1, 1}, hi[3] = {2, 2, 1};
  ExpectBoundsAroundBlock(b, lo, hi);
  ExpectActorColor(seg.GetActors().first(), 200, 100, 50);
  // With scalar visibility on, the mapper would colour the surface from its data and ignore the
  // actor colour checked above.
  EXPECT_FALSE(seg.GetActors().first()->GetMapper()->GetScalarVisibility());

  const Segmentation::LUT_Item item = seg.GetActiveLabel();
  EXPECT_EQ(item.nValue, 3);
  EXPECT_EQ(item.strName, QString("Three"));
}

TEST(SegmentationTest, LabelIndexNameColourAndListFollowTheVolumeAndTable)
{
  TempDir dir;
  std::vector<double> values = TwoBlocks();
  values[At(7, 5, 3)] = 0.5; // label 0 from a non-zero value
  values[At(0, 5, 3)] = -4;
  const QString lut = WriteLut(dir, "9 Nine 10 20 30\n");
  Segmentation seg(kDims, kVoxel);
  ASSERT_TRUE(seg.Load(QString::fromStdString(WriteLabelVolume(dir, "v", values, DT_FLOAT32)), lut));
  ASSERT_EQ(seg.GetLabels(), (QList<int>{-4, 0, 3, 9}));

  // 5, 10 and -5 lie between, above and below the labels present, so a search that returns a
  // neighbouring position instead of -1 is caught.
  const struct
  {
    int label, index;
  } indexes[] = {{-4, 0}, {0, 1}, {3, 2}, {9, 3}, {5, -1}, {10, -1}, {-5, -1}};
  for (const auto& c : indexes)
    EXPECT_EQ(seg.GetLabelIndex(c.label), c.index) << "label " << c.label;

  EXPECT_EQ(seg.GetLabelName(9), QString("Nine"));
  EXPECT_EQ(seg.GetLabelColor(9), QColor(10, 20, 30));
  EXPECT_EQ(seg.GetLabelName(3), QString("3"));

  const QList<Segmentation::LUT_Item> list = seg.GetLabelList();
  // Leaving out label 0 shifts what follows, so list positions are not label indexes: label 3 has
  // index 2 above but position 1 here.
  ASSERT_EQ(list.size(), 3) << "label 0 is left out";
  EXPECT_EQ(list[0].nValue, -4);
  EXPECT_EQ(list[1].nValue, 3);
  EXPECT_EQ(list[2].nValue, 9);
  EXPECT_EQ(list[2].strName, QString("Nine"));
  EXPECT_EQ(list[2].nRed, 10);
  // Label 3 has no table entry, so the list must use the same remembered colour as GetLUTItem and
  // not draw another.
  const Segmentation::LUT_Item three = seg.GetLUTItem(3);
  EXPECT_EQ(list[1].nRed, three.nRed);
  EXPECT_EQ(list[1].nGreen, three.nGreen);
  EXPECT_EQ(list[1].nBlue, three.nBlue);
}

TEST(SegmentationTest, FailedLoadLeavesTheSegmentationUnchanged)
{
  TempDir dir;
  const std::string volume = WriteLabelVolume(dir, "parcels", TwoBlocks());
  const QString lut = WriteLut(dir, "3 Three 200 100 50\n");
  Segmentation seg(kDims, kVoxel);
  ASSERT_TRUE(seg.Load(QString::fromStdString(volume), lut));
  // 9 is not the label that loading picks, so a failed load that resets the choice to 3 would be
  // noticed.
  seg.SetActiveLabelId(9);

  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  // One extra slice makes the grid differ. Its voxels are all 5, and the other table names label
  // 5, so anything taken over from the failed load is visible.
  spec.dims = {kDims[0], kDims[1], kDims[2] + 1};
  const std::string wrongGrid = WriteVolumeFixture(dir.File("bigger"), VolumeForm::Nii, spec,
                                                   std::vector<double>(spec.VoxelCount(), 5));
  const QString otherLut = QString::fromStdString(dir.File("other.txt"));
  ASSERT_TRUE(WriteWholeFile(otherLut.toStdString(), "5 Five 1 2 3\n"));

  QSignalSpy active(&seg, SIGNAL(ActiveLabelChanged(int)));
  QSignalSpy changed(&seg, SIGNAL(PropChanged()));
  for (const std::string& path : {wrongGrid, dir.File("missing.nii")})
  {
    // The volume has to be accepted before the table is touched; reading the table first would
    // lose entry 3 and bring in entry 5.
    EXPECT_FALSE(seg.Load(QString::fromStdString(path), otherLut)) << path;
    EXPECT_EQ(seg.GetFileName().toStdString(), volume);
    EXPECT_EQ(seg.GetLUTFileName(), lut);
    EXPECT_TRUE(seg.HasLUTIndex(3));
    EXPECT_FALSE(seg.HasLUTIndex(5));
    EXPECT_EQ(seg.GetLabels(), (QList<int>{3, 9}));
    EXPECT_EQ(seg.GetActiveLabelId(), 9);
    EXPECT_EQ(seg.GetLabelData()[At(1, 1, 1)], 3.f);
  }
  EXPECT_EQ(active.count(), 0);
  EXPECT_EQ(changed.count(), 0);
  // The missing file was tried last, so its error has replaced the grid mismatch of the attempt
  // before.
  EXPECT_EQ(seg.GetLoadError(), SegmentationData::LOAD_ERROR_OPEN);
}

TEST(SegmentationTest, UnreadableTableStillLoadsTheVolume)
{
  TempDir dir;
  Segmentation seg(kDims, kVoxel);
  // A table that can't be read does not fail the load: the volume is taken and its smallest label
  // still becomes active.
  ASSERT_TRUE(seg.Load(QString::fromStdString(WriteLabelVolume(dir, "parcels", TwoBlocks())),
                       QString::fromStdString(dir.File("missing.txt"))));
  EXPECT_FALSE(seg.HasLUTIndex(3));
  EXPECT_TRUE(seg.GetLUTFileName().isEmpty());
  EXPECT_EQ(seg.GetActiveLabelId(), 3);
}

TEST(SegmentationTest, VolumeOfZerosChoosesNoLabelAndBuildsNoSurface)
{
  TempDir dir;
  Segmentation seg(kDims, kVoxel);
  QSignalSpy active(&seg, SIGNAL(ActiveLabelChanged(int)));
  ASSERT_TRUE(seg.Load(QString::fromStdString(WriteLabelVolume(dir, "zero", std::vector<double>(192, 0.0))),
                       QString()));
  EXPECT_EQ(seg.GetActiveLabelId(), 0);
  EXPECT_EQ(active.count(), 0);
  // The actor exists without a mapper until a surface has been built, so code that uses the mapper
  // must check for null, as SurfaceBounds does.
  EXPECT_EQ(seg.GetActors().first()->GetMapper(), nullptr);
  EXPECT_TRUE(seg.GetLabelList().isEmpty());
}

TEST(SegmentationTest, ActiveLabelMovesTheSurfaceAndAnAbsentOneOnlyRecolours)
{
  TempDir dir;
  std::vector<double> values = TwoBlocks();
  values[At(0, 0, 0)] = 2.5; // label 2 only as a non-integer value
  Segmentation seg(kDims, kVoxel);
  ASSERT_TRUE(seg.Load(QString::fromStdString(WriteLabelVolume(dir, "v", values, DT_FLOAT32)), QString()));
  // 2.5 truncates to 2, so label 2 is listed, but below it behaves like the absent 42 and gives no
  // new surface. Being listed does not guarantee a surface.
  ASSERT_EQ(seg.GetLabels(), (QList<int>{2, 3, 9}));
  vtkActor* actor = seg.GetActors().first();
  QSignalSpy active(&seg, SIGNAL(ActiveLabelChanged(int)));

  seg.SetActiveLabelId(9);
  EXPECT_EQ(active.count(), 1);
  double b[6];
  ASSERT_TRUE(SurfaceBounds(actor, b));
  const int lo[3] = {5, 3, 2}, hi[3] = {6, 4, 2};
  ExpectBoundsAroundBlock(b, lo, hi);
  const Segmentation::LUT_Item nine = seg.GetLUTItem(9);
  ExpectActorColor(actor, nine.nRed, nine.nGreen, nine.nBlue);
  // Kept to compare by identity: a rebuilt surface would bring another mapper, while a change of
  // colour leaves this one in place.
  vtkMapper* mapper = actor->GetMapper();

  for (int absent : {2, 42})
  {
    seg.SetActiveLabelId(absent);
    EXPECT_EQ(seg.GetActiveLabelId(), absent);
    EXPECT_EQ(actor->GetMapper(), mapper) << "label " << absent << " keeps the previous surface";
    const Segmentation::LUT_Item item = seg.GetLUTItem(absent);
    ExpectActorColor(actor, item.nRed, item.nGreen, item.nBlue);
  }
  EXPECT_EQ(seg.GetLabelIndex(42), -1);
}

TEST(SegmentationTest, SetLutItemAssignsColoursOnlyToLabelsWithoutEntry)
{
  TempDir dir;
  Segmentation seg(kDims, kVoxel);
  // The table covers label 9 alone, which leaves the active label 3 open to an assigned colour.
  ASSERT_TRUE(seg.Load(QString::fromStdString(WriteLabelVolume(dir, "v", TwoBlocks())),
                       WriteLut(dir, "9 Nine 10 20 30\n")));
  ASSERT_EQ(seg.GetActiveLabelId(), 3);
  QSignalSpy colour(&seg, SIGNAL(LabelColorChanged(int, QColor)));
  QSignalSpy updated(&seg, SIGNAL(PropUpdated()));

  Segmentation::LUT_Item item;
  item.nValue = 9;
  item.nRed = 1;
  // Label 9 has a table entry, so the call must be ignored without a signal.
  seg.SetLUTItem(item);
  EXPECT_EQ(colour.count(), 0);
  EXPECT_EQ(seg.GetLUTItem(9).nRed, 10) << "table entries win";

  item.nValue = 3;
  item.nRed = 11;
  item.nGreen = 22;
  item.nBlue = 33;
  item.nAlpha = 128;
  seg.SetLUTItem(item);
  ASSERT_EQ(colour.count(), 1);
  EXPECT_EQ(colour.at(0).at(0).toInt(), 3);
  EXPECT_EQ(colour.at(0).at(1).value<QColor>(), QColor(11, 22, 33, 128));
  EXPECT_EQ(seg.GetLUTItem(3).nAlpha, 128);
  // Label 3 is active, so its new colour reaches the actor at once and PropUpdated is sent. Other
  // labels get LabelColorChanged alone.
  ExpectActorColor(seg.GetActors().first(), 11, 22, 33);
  EXPECT_EQ(updated.count(), 1);

  item.nValue = 7; // not the active label: no recolouring
  seg.SetLUTItem(item);
  EXPECT_EQ(colour.count(), 2);
  EXPECT_EQ(updated.count(), 1);
  EXPECT_EQ(seg.GetLUTItem(7).nGreen, 22);
}

TEST(SegmentationTest, ShowHidesAllActorsAndPicksOnlyItsOwn)
{
  Segmentation seg(kDims, kVoxel);
  EXPECT_TRUE(seg.IsVisible());
  QSignalSpy visibility(&seg, SIGNAL(VisibilityChanged(int)));
  QSignalSpy updated(&seg, SIGNAL(PropUpdated()));
  seg.SetVisibility(0);
  EXPECT_FALSE(seg.IsVisible());
  seg.Show();
  EXPECT_TRUE(seg.IsVisible());
  ASSERT_EQ(visibility.count(), 2);
  EXPECT_EQ(visibility.at(0).at(0).toInt(), 0);
  EXPECT_EQ(visibility.at(1).at(0).toInt(), 1);
  // Each change of visibility sends both signals, one with the new state and one that asks for a
  // redraw.
  EXPECT_EQ(updated.count(), 2);

  EXPECT_TRUE(seg.HasProp(seg.GetActors().first()));
  vtkActor* stranger = vtkActor::New();
  EXPECT_FALSE(seg.HasProp(stranger));
  EXPECT_FALSE(seg.HasProp(nullptr));
  // New hands the test a reference that it must release itself. The segmentation never took this
  // actor over.
  stranger->Delete();
}

TEST(SegmentationTest, CopyTakesTheGridButNoTablesOrLabels)
{
  TempDir dir;
  Segmentation seg(kDims, kVoxel);
  seg.SetID(5);
  ASSERT_TRUE(seg.Load(QString::fromStdString(WriteLabelVolume(dir, "v", TwoBlocks())),
                       WriteLut(dir, "9 Nine 10 20 30\n")));
  Segmentation copy(&seg);
  EXPECT_EQ(copy.GetID(), 5);
  EXPECT_EQ(copy.m_nDim[2], kDims[2]);
  EXPECT_EQ(copy.GetLabelCount(), 0);
  EXPECT_FALSE(copy.HasLUTIndex(9));
  EXPECT_EQ(copy.GetActiveLabelId(), 0);
  EXPECT_EQ(copy.GetActors().size(), 1);
  // The copy needs an actor of its own; with a shared one, a change of surface or colour in either
  // object would show in both.
  EXPECT_NE(copy.GetActors().first(), seg.GetActors().first());
}

TEST(SegmentationTest, ConnectivityMapDataIsDeletedLaterWithTheSegmentation)
{
  // QPointer turns null when its object is destroyed, so the deletion can be observed without
  // touching freed memory.
  QPointer<QObject> data = new QObject;
  {
    Segmentation seg(kDims, kVoxel);
    // From here on the segmentation is responsible for the object, so the test doesn't delete it.
    seg.SetConnectivityMapData(data);
    EXPECT_EQ(seg.GetConnectivityMapData<QObject>(), data.data());
  }
  EXPECT_FALSE(data.isNull()) << "deleted from the event loop, not at once";
  // No event loop runs in the test, so the pending deletion has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(data.isNull());
}
