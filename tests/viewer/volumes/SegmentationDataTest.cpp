/*
 * Checks how a label volume is loaded from NIfTI files, reordered to the held axis order, listed
 * as labels and queried by points. The file-based cases write a small volume into a temporary
 * directory, load it into an object built with a fixed grid, and compare the held buffer and label
 * list with what was written. The remaining cases fill the buffer through SetRawData, which leaves
 * the label list empty. A load is expected to succeed as a whole or to change nothing but the
 * error code.
 */
#include "SegmentationData.h"

#include "TempDir.h"
#include "Track.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
QList<int> Labels(std::initializer_list<int> values)
{
  return QList<int>(values);
}

// Copies the held voxels so that tests can compare whole vectors. A null data pointer, which a
// grid with a zero dimension gives, becomes an empty vector.
std::vector<float> Buffer(const SegmentationData& seg)
{
  const float* p = seg.GetLabelData();
  return p ? std::vector<float>(p, p + seg.GetVoxelCount()) : std::vector<float>();
}

VolumeFixtureSpec Spec(int datatype, std::vector<int> dims, std::vector<float> pixdim = {1, 1, 1})
{
  VolumeFixtureSpec spec;
  spec.datatype = datatype;
  spec.dims = std::move(dims);
  spec.pixdim = std::move(pixdim);
  return spec;
}

// Callers pass a bare name and load the returned path, so the file ending is settled by the
// fixture writer and not repeated in the tests.
std::string WriteLabels(const TempDir& dir, const std::string& name, const VolumeFixtureSpec& spec,
                        const std::vector<double>& values)
{
  return WriteVolumeFixture(dir.File(name), VolumeForm::Nii, spec, values);
}

// Each row of the argument is the RAS direction of one stored axis and becomes one matrix column.
// A first row of {0, 0, 1} sets m[2][0] to 1, so index 0 grows superior.
mat44 VoxelToRas(const float columns[3][3])
{
  mat44 m;
  // Clearing everything first leaves the translation and the bottom row at zero, so one more
  // element completes the affine matrix.
  std::memset(&m, 0, sizeof(m));
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      m.m[r][c] = columns[c][r];
  m.m[3][3] = 1;
  return m;
}

// Spells the position in the value, so a misplaced voxel can be recognised: (2, 1, 1) gives 1 + 2
// + 10 + 100 = 113. The leading 1 keeps the first voxel apart from background. Values stay
// distinct while x and y are below 10.
double CodeOf(int x, int y, int z)
{
  return 1 + x + 10 * y + 100 * z;
}
} // namespace

TEST(SegmentationDataTest, LoadKeepsValuesAndSortedDistinctTruncatedLabels)
{
  TempDir dir;
  const int dims[3] = {5, 2, 1};
  const float voxel[3] = {1, 1, 1};
  // 0 is background, 0.5 truncates to label 0, 2.9 to 2, -1.5 to -1; repeats count once; labels beyond
  // 16 bits sort among the others
  const std::vector<double> values = {7, 0, 2.9, 2, -1.5, 0.5, 7, 3, 70000, -40000};
  const std::string path = WriteLabels(dir, "labels", Spec(DT_FLOAT32, {5, 2, 1}), values);
  SegmentationData seg(dims, voxel);
  ASSERT_TRUE(seg.LoadFromFile(QString::fromStdString(path)));
  EXPECT_EQ(seg.GetLoadError(), SegmentationData::LOAD_OK);
  EXPECT_EQ(seg.GetFileName().toStdString(), path);
  // The 0 in this list comes from the 0.5 voxel. An exact zero adds no label, as the next test
  // shows.
  EXPECT_EQ(seg.GetLabels(), Labels({-40000, -1, 0, 2, 3, 7, 70000}));
  EXPECT_EQ(seg.GetLabelCount(), 7);
  // Truncation applies to the label list and not to the buffer: the voxel written as 2.9 is still
  // 2.9 here, though it counts as label 2.
  const std::vector<float> held = Buffer(seg);
  ASSERT_EQ(held.size(), values.size());
  for (size_t i = 0; i < values.size(); i++)
    EXPECT_FLOAT_EQ(held[i], float(values[i])) << i;

  // Indexes 7 and -1 lie just outside the seven entries and give 0. Index 2 gives 0 as a real
  // label, so a caller can't detect a bad index from the result alone.
  const struct
  {
    int index, label;
  } byIndex[] = {{0, -40000}, {1, -1}, {2, 0}, {5, 7}, {6, 70000}, {7, 0}, {-1, 0}};
  for (const auto& c : byIndex)
    EXPECT_EQ(seg.GetLabelByIndex(c.index), c.label) << "index " << c.index;
}

TEST(SegmentationDataTest, VolumeOfZerosLoadsWithNoLabels)
{
  TempDir dir;
  const int dims[3] = {2, 2, 2};
  const float voxel[3] = {1, 1, 1};
  SegmentationData seg(dims, voxel);
  ASSERT_TRUE(seg.LoadFromFile(QString::fromStdString(
      WriteLabels(dir, "zero", Spec(DT_UINT8, {2, 2, 2}), std::vector<double>(8, 0.0)))));
  EXPECT_EQ(seg.GetLabelCount(), 0);
  EXPECT_EQ(seg.GetLabelByIndex(0), 0);
}

TEST(SegmentationDataTest, VoxelSizesAreNotComparedAndOnlyTheFirstVolumeIsRead)
{
  TempDir dir;
  const int dims[3] = {2, 1, 1};
  const float voxel[3] = {1, 1, 1};
  // Two volumes of two voxels each, with sizes 3 x 4 x 5 against a grid of 1 x 1 x 1. Finding 30
  // or 40 later would mean that the second volume had been read.
  const std::string path =
      WriteLabels(dir, "series", Spec(DT_INT16, {2, 1, 1, 2}, {3, 4, 5, 1}), {1, 2, 30, 40});
  SegmentationData seg(dims, voxel);
  ASSERT_TRUE(seg.LoadFromFile(QString::fromStdString(path)));
  EXPECT_EQ(seg.GetLabels(), Labels({1, 2}));
  EXPECT_EQ(Buffer(seg), (std::vector<float>{1, 2}));
}

TEST(SegmentationDataTest, FlippedAxesKeepTheirDimensionsAndAreReordered)
{
  TempDir dir;
  const int n[3] = {3, 2, 2};
  std::vector<double> values;
  // x runs fastest, then y, then z, which is the order of voxels in the file.
  for (int z = 0; z < n[2]; z++)
    for (int y = 0; y < n[1]; y++)
      for (int x = 0; x < n[0]; x++)
        values.push_back(CodeOf(x, y, z));
  // index 0 grows right, 1 anterior, 2 superior: "RAS"
  const float columns[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  VolumeFixtureSpec spec = Spec(DT_INT16, {3, 2, 2});
  spec.SetQform(VoxelToRas(columns));
  const std::string path = WriteLabels(dir, "ras", spec, values);

  // The temporary vector dies at the end of this declaration, so the test relies on a constructor
  // that copies the voxel sizes.
  SegmentationData seg(n, std::vector<float>{1, 1, 1}.data());
  ASSERT_TRUE(seg.LoadFromFile(QString::fromStdString(path)));
  const std::vector<float> held = Buffer(seg);
  for (int z = 0; z < n[2]; z++)
    for (int y = 0; y < n[1]; y++)
      for (int x = 0; x < n[0]; x++)
      {
        // The held grid grows left, posterior and superior, so x and y are mirrored and z stays.
        // Stored voxel (0, 0, 0) is expected at (2, 1, 0), which is index 2 + 3 * 1 = 5.
        const int lx = n[0] - 1 - x, ly = n[1] - 1 - y;
        EXPECT_EQ(held[lx + n[0] * (ly + n[1] * z)], CodeOf(x, y, z)) << x << "," << y << "," << z;
      }
}

TEST(SegmentationDataTest, PermutedAxesAreComparedInLpsOrder)
{
  TempDir dir;
  const int n[3] = {2, 3, 4}; // as stored
  std::vector<double> values;
  for (int z = 0; z < n[2]; z++)
    for (int y = 0; y < n[1]; y++)
      for (int x = 0; x < n[0]; x++)
        values.push_back(CodeOf(x, y, z));
  // index 0 grows superior, 1 left, 2 anterior: LPS x = stored y, y = n2 - 1 - stored z, z = stored x
  const float columns[3][3] = {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}};
  VolumeFixtureSpec spec = Spec(DT_INT16, {2, 3, 4});
  spec.SetQform(VoxelToRas(columns));
  const QString path = QString::fromStdString(WriteLabels(dir, "sla", spec, values));
  const float voxel[3] = {1, 1, 1};

  SegmentationData stored(n, voxel);
  EXPECT_FALSE(stored.LoadFromFile(path)) << "stored dimensions match, LPS ones do not";
  EXPECT_EQ(stored.GetLoadError(), SegmentationData::LOAD_ERROR_GRID_MISMATCH);

  // Stored sizes 2, 3, 4 become 3, 4, 2, because LPS x, y and z come from stored y, z and x. The
  // comparison has to follow the reordering, or the object above would have been accepted.
  const int lps[3] = {3, 4, 2};
  SegmentationData seg(lps, voxel);
  ASSERT_TRUE(seg.LoadFromFile(path));
  const std::vector<float> held = Buffer(seg);
  for (int z = 0; z < n[2]; z++)
    for (int y = 0; y < n[1]; y++)
      for (int x = 0; x < n[0]; x++)
      {
        // Stored voxel (1, 0, 0) with value 2 moves to (0, 3, 1), index 0 + 3 * (3 + 4 * 1) = 21.
        // The index must use the LPS sizes, not the stored ones.
        const int o[3] = {y, n[2] - 1 - z, x};
        EXPECT_EQ(held[o[0] + lps[0] * (o[1] + lps[1] * o[2])], CodeOf(x, y, z)) << x << "," << y << "," << z;
      }
}

TEST(SegmentationDataTest, FailedLoadsLeaveTheObjectUnchanged)
{
  TempDir dir;
  const int dims[3] = {2, 2, 1};
  const float voxel[3] = {1, 1, 1};
  const std::string good = WriteLabels(dir, "good", Spec(DT_INT16, {2, 2, 1}), {5, 0, 6, 5});
  // This grid also has four voxels, so comparing voxel counts would not be enough to refuse it.
  const std::string otherGrid = WriteLabels(dir, "other", Spec(DT_INT16, {2, 1, 2}), {1, 2, 3, 4});
  const std::string cut = WriteLabels(dir, "cut", Spec(DT_FLOAT32, {2, 2, 1}), {9, 9, 9, 9});
  {
    // Four floats take 16 bytes. Dropping 6 leaves two and a half values behind an intact header,
    // so the file opens and the failure comes while reading voxels.
    std::string bytes = ReadWholeFile(cut);
    ASSERT_TRUE(WriteWholeFile(cut, bytes.substr(0, bytes.size() - 6)));
  }
  const std::string notAVolume = dir.File("text.nii");
  // 400 bytes are more than the 348 of a NIfTI-1 header, so the content has to be rejected and not
  // the length.
  ASSERT_TRUE(WriteWholeFile(notAVolume, std::string(400, 'x')));

  const struct
  {
    std::string path;
    int error;
  } cases[] = {{dir.File("missing.nii"), SegmentationData::LOAD_ERROR_OPEN},
               {notAVolume, SegmentationData::LOAD_ERROR_OPEN},
               {otherGrid, SegmentationData::LOAD_ERROR_GRID_MISMATCH},
               {cut, SegmentationData::LOAD_ERROR_READ}};
  for (const auto& c : cases)
  {
    // Each case gets a fresh object that already holds a good volume, so anything a failed load
    // clears or half replaces shows up, and no case inherits state from another.
    SegmentationData seg(dims, voxel);
    ASSERT_TRUE(seg.LoadFromFile(QString::fromStdString(good)));
    EXPECT_FALSE(seg.LoadFromFile(QString::fromStdString(c.path))) << c.path;
    // The error code describes the latest attempt, while the file name, labels and buffer checked
    // below still describe the last successful one.
    EXPECT_EQ(seg.GetLoadError(), c.error) << c.path;
    EXPECT_STRNE(SegmentationData::GetLoadErrorText(c.error), SegmentationData::GetLoadErrorText(0));
    EXPECT_EQ(seg.GetFileName().toStdString(), good) << c.path;
    EXPECT_EQ(seg.GetLabels(), Labels({5, 6})) << c.path;
    EXPECT_EQ(Buffer(seg), (std::vector<float>{5, 0, 6, 5})) << c.path;
  }
}

TEST(SegmentationDataTest, DegenerateGridHoldsNothingAndRefusesLoads)
{
  TempDir dir;
  const int dims[3] = {2, 0, 1};
  const float voxel[3] = {1, 1, 1};
  SegmentationData seg(dims, voxel);
  EXPECT_EQ(seg.GetLabelData(), nullptr);
  EXPECT_EQ(seg.GetVoxelCount(), 0);
  const float values[2] = {1, 1};
  seg.SetRawData(values); // nothing to copy into
  const float point[3] = {0, 0, 0};
  // Points outside the grid are clamped to an edge voxel, which needs a voxel to exist. An empty
  // grid therefore has to answer false before any lookup, even for label 0.
  EXPECT_FALSE(seg.IsIntersected(point, 1, 0));

  const std::string flat = WriteLabels(dir, "flat", Spec(DT_INT16, {2, 1, 1}), {1, 1});
  EXPECT_FALSE(seg.LoadFromFile(QString::fromStdString(flat)));
}

TEST(SegmentationDataTest, SetRawDataReplacesValuesOnly)
{
  const int dims[3] = {2, 1, 1};
  const float voxel[3] = {1, 1, 1};
  SegmentationData seg(dims, voxel);
  // A new object holds a buffer of zeros, one per voxel, before anything is loaded.
  EXPECT_EQ(Buffer(seg), (std::vector<float>{0, 0}));
  const float values[2] = {4, 8};
  seg.SetRawData(values);
  EXPECT_EQ(Buffer(seg), (std::vector<float>{4, 8}));
  // The buffer holds 4 and 8, yet no labels are listed. Code that fills the buffer this way can't
  // rely on the label list.
  EXPECT_EQ(seg.GetLabelCount(), 0);
  EXPECT_TRUE(seg.GetFileName().isEmpty());
}

TEST(SegmentationDataTest, CopyTakesGridIdentifierAndNameOnly)
{
  const int dims[3] = {2, 1, 1};
  const float voxel[3] = {1.5f, 2, 3};
  SegmentationData seg(dims, voxel);
  seg.SetID(42);
  seg.SetName("Parcels");
  const float values[2] = {4, 8};
  seg.SetRawData(values);

  SegmentationData copy(&seg);
  EXPECT_EQ(copy.GetID(), 42);
  EXPECT_EQ(copy.GetName(), QString("Parcels"));
  EXPECT_EQ(copy.m_nDim[0], 2);
  EXPECT_FLOAT_EQ(copy.m_fVoxelSize[0], 1.5f);
  // The copy has its own zeroed buffer of the same size; the values 4 and 8 stay with the source.
  EXPECT_EQ(Buffer(copy), (std::vector<float>{0, 0}));
  EXPECT_EQ(copy.GetLabelCount(), 0);
}

TEST(SegmentationDataTest, IsIntersectedTruncatesClampsAndStopsAtAnyPoint)
{
  // 3 x 2 x 2 voxels of 2 x 2 x 1 mm; label 5 only at voxel (2, 1, 1), 2.7 (label 2) at (0, 0, 0)
  const int dims[3] = {3, 2, 2};
  const float voxel[3] = {2, 2, 1};
  SegmentationData seg(dims, voxel);
  std::vector<float> values(12, 0.f);
  // This is index 2 + 3 * (1 + 2 * 1) = 11, the last of the 12 voxels, so points clamped at the
  // far edge land on label 5.
  values[2 + 3 * (1 + 2 * 1)] = 5;
  values[0] = 2.7f;
  seg.SetRawData(values.data());

  // Converting NaN or infinity to int is undefined in C++, so the results expected below need
  // handling before the conversion: positive infinity goes to the last voxel, NaN to the first.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Points are in millimetres, divided by the voxel size and truncated. (5, 3, 1.5) gives (2.5,
  // 1.5, 1.5) and so voxel (2, 1, 1). An x of 3.99 gives 1.995, which truncates to 1 and misses
  // the label.
  const struct
  {
    const char* name;
    std::vector<float> points;
    int label;
    bool hit;
  } cases[] = {
      {"inside", {5, 3, 1.5f}, 5, true},
      {"just below the voxel boundary", {3.99f, 3, 1.5f}, 5, false},
      {"on the voxel boundary", {4, 2, 1}, 5, true},
      {"beyond the far edge clamps", {100, 100, 100}, 5, true},
      {"negative clamps to the first voxel", {-7, -1, -0.5f}, 2, true},
      {"fraction in (-1, 0) truncates to 0", {-0.5f, -0.5f, -0.5f}, 2, true},
      {"value 2.7 counts as label 2, not 3", {0, 0, 0}, 3, false},
      {"label only in the first point", {5, 3, 1.5f, 0, 0, 0, 0, 0, 0}, 5, true},
      {"label only in the last point", {0, 0, 0, 0, 0, 0, 5, 3, 1.5f}, 5, true},
      {"no point in the label", {0, 0, 0, 2, 0, 0}, 5, false},
      {"absent label", {5, 3, 1.5f}, 9, false},
      {"infinite coordinates clamp", {inf, inf, inf}, 5, true},
      {"NaN coordinates land on the first voxel", {nan, nan, nan}, 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(seg.IsIntersected(c.points.data(), int(c.points.size() / 3), c.label), c.hit) << c.name;

  EXPECT_FALSE(seg.IsIntersected(cases[0].points.data(), 0, 5)) << "no points";
  // The count claims three points, so the pointer has to be tested before the first read.
  EXPECT_FALSE(seg.IsIntersected(nullptr, 3, 5));
}

TEST(SegmentationDataTest, TrackFormTestsTheTrackPoints)
{
  const int dims[3] = {2, 1, 1};
  const float voxel[3] = {1, 1, 1};
  SegmentationData seg(dims, voxel);
  const float values[2] = {0, 4};
  seg.SetRawData(values);

  // The points sit at the centres of voxels 0 and 1, and the second alone lies in label 4. The
  // track refers to this array, which must outlive the calls below.
  float points[6] = {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f};
  Track track;
  track.Reset();
  track.fPoints = points;
  track.nNumberOfPoints = 2;
  EXPECT_TRUE(seg.IsIntersected(track, 4));
  // Lowering the count hides the second point although its coordinates are still in the array, so
  // the count alone must bound the search.
  track.nNumberOfPoints = 1;
  EXPECT_FALSE(seg.IsIntersected(track, 4));
  track.nNumberOfPoints = 0;
  // Label 0 is asked for because the first voxel holds 0: reading a point despite the zero count
  // would give true.
  EXPECT_FALSE(seg.IsIntersected(track, 0));
}

TEST(SegmentationDataTest, WildVoxelValuesNameNoLabelAndNeverMatch)
{
  TempDir dir;
  const int dims[3] = {4, 1, 1};
  const float voxel[3] = {1, 1, 1};
  const std::string path =
      WriteLabels(dir, "wild", Spec(DT_FLOAT32, {4, 1, 1}), {1e20, -1e20, std::nan(""), 3});
  SegmentationData seg(dims, voxel);
  ASSERT_TRUE(seg.LoadFromFile(QString::fromStdString(path)));
  EXPECT_EQ(seg.GetLabels(), Labels({3}));
  const float huge[3] = {0.5f, 0.5f, 0.5f};
  // The point lies in the voxel holding 1e20. Converting that value unchecked gives the largest
  // int on some processors and the smallest on others, so both extremes are queried and neither
  // may match.
  EXPECT_FALSE(seg.IsIntersected(huge, 1, std::numeric_limits<int>::max()));
  EXPECT_FALSE(seg.IsIntersected(huge, 1, std::numeric_limits<int>::min()));
}
