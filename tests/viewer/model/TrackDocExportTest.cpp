/*
 * Round-trip checks of the writers of TrackDoc: track files, NIfTI volumes and count maps. A test
 * writes small inputs with known values into a temporary folder, loads the tracks and, where
 * needed, images into the document, calls a writer, then reads the output back and compares header
 * fields and data with values worked out by hand. Tracks must be loaded before a group is made,
 * since the group is built on the document's own track array. Points are in millimetres, so on a 1
 * mm grid the whole part of a coordinate is its voxel index.
 */
#include "ExportFixture.h"

#include "ImageData.h"
#include "NiftiIO.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroupData.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A 10 x 10 x 10 volume of 1 mm voxels whose voxel (x, y, z) holds (x + 10 y + 100 z) x scale.
std::string WriteIndexImage(const std::string& base, double scale)
{
  // With scale 1 a value spells out its voxel in the order z, y, x: (3, 1, 1) holds 113. A sample
  // taken from a wrong voxel or with swapped axes therefore shows up as a different number. The
  // largest value the tests use, 999 x 3, is still exact in a float.
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {10, 10, 10};
  spec.pixdim = {1, 1, 1};
  std::vector<double> values(1000);
  for (int i = 0; i < 1000; ++i)
    values[size_t(i)] = scale * ((i % 10) + 10 * ((i / 10) % 10) + 100 * (i / 100));
  return WriteVolumeFixture(base, VolumeForm::NiiGz, spec, values);
}

std::string Slot(const char* slot)
{
  // A name that fills its 20 bytes has no terminator, so the length search is bounded; otherwise
  // it would run on into the next slot of the header.
  return std::string(slot, strnlen(slot, 20));
}

void SetName(char* slot, const char* name)
{
  std::memset(slot, 0, 20);
  // A name of 20 or more characters fills the slot and leaves it unterminated, which is the form
  // Slot can read.
  std::strncpy(slot, name, 20);
}

class TrackDocExportTest : public ::testing::Test
{
protected:
  // QSettings outlives the process, so a window/level stored by an earlier run or test is dropped
  // before images are loaded.
  void SetUp() override { QSettings().remove("Image/WindowLevel"); }

  // A group over all tracks of the document.
  TrackGroupData* MakeGroup()
  {
    // Call this after LoadTracks: the group receives the track array and the count as they are at
    // this moment. A second call replaces the first group, and the returned pointer stays owned by
    // the fixture.
    const int dim[3] = {doc.m_nDim[0], doc.m_nDim[1], doc.m_nDim[2]};
    group.reset(new TrackGroupData(doc.m_tracks, doc.m_nNumberOfTracks, dim, doc.m_fVoxelSize, -1,
                                   doc.GetNumberOfProperties()));
    return group.get();
  }

  // The voxel order test set: 10 x 8 x 6 voxels of 1 x 2 x 3 mm stored in L, A, S order (a row along +x
  // and a column toward anterior), one scalar and one property; a 3-point track, a 2-point track and a
  // 100-point track whose scalar is its point index.
  void LoadLasDocument()
  {
    header = MakeTrackHeader(10, 8, 6, 1, 2, 3, 1, 1, "LAS");
    const float orientation[6] = {1, 0, 0, 0, -1, 0};
    std::memcpy(header.image_orientation_patient, orientation, sizeof(orientation));
    FixtureTrack a;
    a.points = {1.5f, 2.5f, 4.5f, 2.5f, 5.5f, 7.5f, 3.5f, 9.5f, 10.5f};
    a.scalars = {1, 2, 3};
    a.properties = {5};
    FixtureTrack b;
    b.points = {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f};
    b.scalars = {0, 0};
    b.properties = {0};
    // The long track stays inside the 10 x 16 x 18 mm grid: x ends at 0.05 + 99 x 0.09 = 8.96 and
    // y at 3 + 99 x 0.05 = 7.95.
    const float from[3] = {0.05f, 3.0f, 9.0f}, step[3] = {0.09f, 0.05f, 0};
    FixtureTrack c = StraightTrack(from, step, 100);
    // With the point index as scalar, a point that survives a cut still tells where it stood in
    // the full track.
    for (int i = 0; i < 100; ++i)
      c.scalars.push_back(float(i));
    c.properties = {6};
    lasTracks = {a, b, c};
    ASSERT_EQ(LoadTracks(doc, dir.File("las.trk"), header, lasTracks), 0);
  }

  // Members are destroyed in reverse order: the group goes before the document whose tracks it was
  // built on, and the folder goes last. Keep the declarations in this order.
  TempDir dir;
  TrackDoc doc;
  TRACK_HEADER header;
  std::vector<FixtureTrack> lasTracks;
  std::unique_ptr<TrackGroupData> group;
};
} // namespace

// Covers both modes of the writer on the same document: with both flags on, each loaded image adds
// one scalar per point and one mean per track; with both off, the file's own data come back alone.
TEST_F(TrackDocExportTest, SaveTrackFileAppendsImageScalarsAndLengthWeightedMeans)
{
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 2, 1);
  SetName(header.scalar_names[0], "fa");
  SetName(header.scalar_names[1], "md");
  FixtureTrack a;
  a.points = {1.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f, 5.5f, 1.5f, 1.5f};
  // Scalars are interleaved by point: fa and md of the first point, then of the second, and so on.
  a.scalars = {0.1f, 1, 0.2f, 2, 0.3f, 3};
  a.properties = {7};
  FixtureTrack b;
  b.points = {2.5f, 1.5f, 3.5f, 2.5f, 4.5f, 3.5f};
  b.scalars = {0.5f, 5, 0.6f, 6};
  b.properties = {8};
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, {a, b}), 0);
  const char* names[3] = {"t1", "t2", "pd"};
  // The images are scaled by 1, 2 and 3, so a value also tells which image it was sampled from.
  // Their file names without the extension become the scalar names checked below.
  for (int k = 0; k < 3; ++k)
    ASSERT_NE(doc.LoadImageData(WriteIndexImage(dir.File(names[k]), k + 1).c_str()), nullptr);

  const std::string out = dir.File("out.trk");
  ASSERT_TRUE(doc.SaveTrackFile(QString::fromStdString(out), true, true));
  TRACK_HEADER h;
  std::vector<FixtureTrack> tracks;
  ASSERT_TRUE(ReadTrackFile(out, &h, &tracks));
  // The strides used below assume five scalars per point, so a wrong count has to end the test
  // here.
  ASSERT_EQ(h.number_of_scalars, 5);
  const char* scalarNames[5] = {"fa", "md", "t1", "t2", "pd"};
  for (int s = 0; s < 5; ++s)
    EXPECT_EQ(Slot(h.scalar_names[s]), scalarNames[s]);
  ASSERT_EQ(h.number_of_properties, 4);
  const char* propertyNames[4] = {"property0", "mean_t1", "mean_t2", "mean_pd"};
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(Slot(h.property_names[p]), propertyNames[p]);
  EXPECT_EQ(h.number_of_tracks, 2);
  EXPECT_EQ(std::string(h.voxel_order, 3), "LPS");
  EXPECT_EQ(std::string(h.original_voxel_order, 3), "LPS");
  ASSERT_EQ(tracks.size(), 2u);

  // Track a runs through voxels (1, 1, 1), (3, 1, 1), (5, 1, 1): image k holds 111, 113, 115 times k + 1
  // there, and its length-weighted mean over two equal segments is 113 times k + 1.
  const FixtureTrack& ra = tracks[0];
  EXPECT_EQ(ra.points, a.points);
  for (int j = 0; j < 3; ++j)
  {
    // The file's two scalars come first and the three image samples follow, so point j starts at
    // 5j in the output and at 2j in the input. For point 1 and image t2 the index is 5 + 2 + 1 = 8
    // and the value is 113 x 2 = 226.
    EXPECT_FLOAT_EQ(ra.scalars[size_t(5 * j)], a.scalars[size_t(2 * j)]);
    EXPECT_FLOAT_EQ(ra.scalars[size_t(5 * j + 1)], a.scalars[size_t(2 * j + 1)]);
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(ra.scalars[size_t(5 * j + 2 + k)], float((111 + 2 * j) * (k + 1))) << "point " << j;
  }
  EXPECT_FLOAT_EQ(ra.properties[0], 7);
  for (int k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(ra.properties[size_t(1 + k)], float(113 * (k + 1)));
  // Track b: voxels (2, 1, 3) and (2, 4, 3), values 312 and 342.
  EXPECT_FLOAT_EQ(tracks[1].properties[0], 8);
  // With a single segment the length-weighted mean is the average of its two ends: (312 + 342) / 2
  // = 327.
  EXPECT_FLOAT_EQ(tracks[1].properties[1], 327);

  // Writes over the same path while the images are still loaded, which shows that the flags, and
  // not the loaded images, decide what is appended.
  ASSERT_TRUE(doc.SaveTrackFile(QString::fromStdString(out), false, false));
  ASSERT_TRUE(ReadTrackFile(out, &h, &tracks));
  EXPECT_EQ(h.number_of_scalars, 2);
  EXPECT_EQ(h.number_of_properties, 1);
  EXPECT_EQ(tracks[0].scalars, a.scalars);
}

// Three images are offered to files that already hold different numbers of scalars and properties.
// Images are taken in loading order while slots remain, and a mean is written just for an image
// whose scalar was written too.
TEST_F(TrackDocExportTest, SaveTrackFileNeverDeclaresMoreThanTenScalarsOrProperties)
{
  struct Case
  {
    // The first two numbers describe the input file, the last two the expected output. In the
    // first case 2 + 3 images = 5 scalars and 2 + 3 means = 5 properties; with 9 scalars in the
    // file, one image reaches the limit of 10.
    int fileScalars, properties, scalars, totalProperties;
    const char* lastProperty;
  };
  const Case cases[] = {
      {2, 2, 5, 5, "mean_pd"},
      {9, 0, 10, 1, "mean_t1"}, // one image fits the scalars; its mean alone is written
      {2, 9, 5, 10, "mean_t1"}, // all images fit the scalars, one mean fits the properties
      {9, 9, 10, 10, "mean_t1"},
      {10, 3, 10, 3, "property2"}, // no room for any image
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.fileScalars << " scalars, " << c.properties << " properties");
    // Each case gets its own folder and document, so that images loaded for one case do not count
    // in the next.
    TempDir folder;
    TrackDoc d;
    const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, c.fileScalars, c.properties);
    FixtureTrack t;
    t.points = {1.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f};
    t.scalars.assign(size_t(2 * c.fileScalars), 0.25f);
    t.properties.assign(size_t(c.properties), 4);
    ASSERT_EQ(LoadTracks(d, folder.File("in.trk"), h, {t}), 0);
    for (const char* name : {"t1", "t2", "pd"})
      ASSERT_NE(d.LoadImageData(WriteIndexImage(folder.File(name), 1).c_str()), nullptr);

    const std::string out = folder.File("out.trk");
    ASSERT_TRUE(d.SaveTrackFile(QString::fromStdString(out), true, true));
    TRACK_HEADER written;
    std::vector<FixtureTrack> tracks;
    ASSERT_TRUE(ReadTrackFile(out, &written, &tracks)) << "the file must stay readable";
    EXPECT_EQ(written.number_of_scalars, c.scalars);
    EXPECT_EQ(written.number_of_properties, c.totalProperties);
    // The name in the last used slot shows where the appending stopped: mean_t1 means that the
    // first image alone got a mean, and property2 that none did.
    EXPECT_EQ(Slot(written.property_names[c.totalProperties - 1]), c.lastProperty);
    ASSERT_EQ(tracks.size(), 1u);
    // The track has two points, so the data must hold twice the declared number of scalars. A
    // header and data that disagree would shift everything read after the first point.
    EXPECT_EQ(tracks[0].scalars.size(), size_t(2 * c.scalars));
  }
}

TEST_F(TrackDocExportTest, SaveTrackFileCutsImageNamesToTwentyCharacters)
{
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 0);
  FixtureTrack t;
  t.points = {1.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f};
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, {t}), 0);
  ASSERT_NE(doc.LoadImageData(WriteIndexImage(dir.File("abcdefghijklmnopqrstuvwxy"), 1).c_str()), nullptr);
  // The second image shows that the full first slot does not spill over into its neighbour.
  ASSERT_NE(doc.LoadImageData(WriteIndexImage(dir.File("second"), 1).c_str()), nullptr);

  const std::string out = dir.File("out.trk");
  ASSERT_TRUE(doc.SaveTrackFile(QString::fromStdString(out), true, true));
  TRACK_HEADER h;
  ASSERT_TRUE(CTrackReader::GetHeader(out.c_str(), &h));
  // A full slot has no terminator; the next slot begins right after it.
  EXPECT_EQ(std::string(h.scalar_names[0], 20), "abcdefghijklmnopqrst");
  EXPECT_EQ(Slot(h.scalar_names[1]), "second");
  // The prefix mean_ takes 5 of the 20 characters, which leaves 15 for the image name: a to o.
  EXPECT_EQ(std::string(h.property_names[0], 20), "mean_abcdefghijklmno");
  EXPECT_EQ(Slot(h.property_names[1]), "mean_second");
}

// Hiding drops a whole track and cutting shortens one. The group is written in the voxel order of
// the loaded file, while SaveTrackFile at the end writes the same document in LPS.
TEST_F(TrackDocExportTest, SaveTrackGroupWritesShownTracksCutAndInTheLoadedVoxelOrder)
{
  LoadLasDocument();
  TrackGroupData* g = MakeGroup();
  g->HideTrack(1);
  // The first pair is a range of points with both ends included, so 10 to 19 keeps ten points.
  g->SetCutRange(2, {10, 19}, {0, 0});

  const std::string out = dir.File("group.trk");
  ASSERT_TRUE(doc.SaveTrackGroup(g, out.c_str()));
  TRACK_HEADER h;
  std::vector<FixtureTrack> tracks;
  ASSERT_TRUE(ReadTrackFile(out, &h, &tracks));
  EXPECT_EQ(std::string(h.voxel_order, 3), "LAS");
  EXPECT_EQ(h.dim[0], 10);
  EXPECT_EQ(h.dim[1], 8);
  EXPECT_EQ(h.dim[2], 6);
  EXPECT_EQ(h.voxel_size[1], 2.0f);
  EXPECT_EQ(h.voxel_size[2], 3.0f);
  EXPECT_EQ(h.number_of_scalars, 1);
  EXPECT_EQ(h.number_of_tracks, 2);
  ASSERT_EQ(tracks.size(), 2u);

  // Points come back as they were in the file.
  const FixtureTrack& a = tracks[0];
  ASSERT_EQ(a.points.size(), lasTracks[0].points.size());
  // The document holds the points in LPS, so they are mirrored on loading and mirrored back on
  // saving. That can cost a rounding step, hence the tolerance; scalars and properties are not
  // touched by it and are compared exactly.
  for (size_t i = 0; i < a.points.size(); ++i)
    EXPECT_NEAR(a.points[i], lasTracks[0].points[i], 1e-4);
  EXPECT_EQ(a.scalars, lasTracks[0].scalars);
  EXPECT_EQ(a.properties, lasTracks[0].properties);

  // The hidden track leaves no gap in the output: the second track written is the third one of the
  // document, so its points are compared with lasTracks[2] from point 10 on.
  const FixtureTrack& c = tracks[1];
  ASSERT_EQ(c.PointCount(), 10);
  for (int j = 0; j < 10; ++j)
  {
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(c.points[size_t(3 * j + k)], lasTracks[2].points[size_t(3 * (10 + j) + k)], 1e-4);
    EXPECT_EQ(c.scalars[size_t(j)], float(10 + j));
  }
  EXPECT_EQ(c.properties, std::vector<float>{6});

  // The whole document goes out in LPS with the loaded order kept as the original one.
  ASSERT_TRUE(doc.SaveTrackFile(QString::fromStdString(out), false, false));
  ASSERT_TRUE(ReadTrackFile(out, &h, &tracks));
  EXPECT_EQ(std::string(h.voxel_order, 3), "LPS");
  EXPECT_EQ(std::string(h.original_voxel_order, 3), "LAS");
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_NEAR(tracks[0].points[1], 16 - 2.5, 1e-4) << "y mirrored inside 8 voxels of 2 mm";
  EXPECT_EQ(tracks[2].PointCount(), 100);
}

// Each writer returns false for a path it cannot write and true for one it can, so a writer that
// fails everywhere does not pass by accident.
TEST_F(TrackDocExportTest, WritersReportWhatTheyCouldNotWrite)
{
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 1, 1);
  FixtureTrack t;
  t.points = {1.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f};
  t.scalars = {1, 2};
  t.properties = {3};
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, {t}), 0);
  TrackGroupData* g = MakeGroup();
  std::vector<float> volume(1000, 1.0f);

  struct Writer
  {
    const char* name;
    std::function<bool(const std::string&)> write;
    bool failsOnFullDevice; // writes whose failure shows only when the data are flushed
  };
  // The lambdas bring writers with different parameters to one signature. They capture the
  // document, group and volume by reference, so they must not outlive this test. The 16 passed to
  // SaveVolumeAsNifti is the NIfTI code for 32-bit floats, matching the buffer.
  const Writer writers[] = {
      {"SaveTrackFile",
       [&](const std::string& p) { return doc.SaveTrackFile(QString::fromStdString(p), true, true); }, true},
      {"SaveTrackGroup", [&](const std::string& p) { return doc.SaveTrackGroup(g, p.c_str()); }, true},
      {"SaveVolumeAsNifti",
       [&](const std::string& p) { return doc.SaveVolumeAsNifti(p.c_str(), volume.data(), 16, 1); }, false},
      {"SaveDensityMap", [&](const std::string& p) { return doc.SaveDensityMap(p.c_str()); }, false},
      {"SaveTrackGroupAsVolume",
       [&](const std::string& p) { return doc.SaveTrackGroupAsVolume(g, p.c_str(), false); }, false},
      {"SaveTrackGroupEndPointsAsVolume",
       [&](const std::string& p) { return doc.SaveTrackGroupEndPointsAsVolume(g, p.c_str()); }, false},
  };
  for (const Writer& w : writers)
  {
    SCOPED_TRACE(w.name);
    // The folder named missing is not created, so the file cannot be opened.
    EXPECT_FALSE(w.write(dir.File("missing/out.nii")));
    EXPECT_TRUE(w.write(dir.File("ok.nii"))) << "the same writer succeeds where it can write";
    // On Linux this device can be opened but refuses data with a "no space" error, which buffered
    // output may report as late as the flush or close. Platforms without it skip the check.
    if (w.failsOnFullDevice && QFileInfo::exists("/dev/full"))
    {
      EXPECT_FALSE(w.write("/dev/full"));
    }
  }
}

// The name decides the form: .img gives an Analyze pair of header and data, .nii a single NIfTI
// file with orientation. The caller passes the volume in LPS, and the writer reorders it to the
// loaded order.
TEST_F(TrackDocExportTest, SaveVolumeAsNiftiWritesAnalyzePairsAndOrientedSingleFilesInTheLoadedOrder)
{
  LoadLasDocument();
  std::vector<float> volume(10 * 8 * 6);
  // Each voxel holds its own index, 0 to 479, so any misplaced voxel is noticed and float
  // comparison is exact.
  for (size_t i = 0; i < volume.size(); ++i)
    volume[i] = float(i);

  ASSERT_TRUE(doc.SaveVolumeAsNifti(dir.File("pair.img").c_str(), volume.data(), DT_FLOAT32, 1));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.File("pair.hdr"))));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.File("pair.img"))));
  EXPECT_TRUE(NiftiIO::IsAnalyze(dir.File("pair.hdr").c_str()));

  const std::string single = dir.File("single.nii");
  ASSERT_TRUE(doc.SaveVolumeAsNifti(single.c_str(), volume.data(), DT_FLOAT32, 1));
  nifti_1_header h;
  const std::vector<float> values = ReadFloats(single, &h);
  EXPECT_FALSE(NiftiIO::IsAnalyze(single.c_str()));
  // A single frame leaves the file three-dimensional; with three frames the test further down
  // expects 4 here.
  EXPECT_EQ(h.dim[0], 3);
  EXPECT_EQ(h.dim[1], 10);
  EXPECT_EQ(h.dim[2], 8);
  EXPECT_EQ(h.dim[3], 6);
  EXPECT_EQ(h.datatype, DT_FLOAT32);
  EXPECT_EQ(h.qform_code, 1);
  EXPECT_FLOAT_EQ(h.pixdim[2], 2);
  char order[3];
  ASSERT_TRUE(NiftiIO::GetVoxelOrder(single.c_str(), order));
  EXPECT_EQ(std::string(order, 3), "LAS");
  // The LPS voxel (x, y, z) is stored at (x, 7 - y, z).
  ASSERT_EQ(values.size(), volume.size());
  // Example: LPS voxel (3, 2, 1) is entry (8 + 2) x 10 + 3 = 103 of the volume and lands at y = 5,
  // entry (8 + 5) x 10 + 3 = 133 of the file. ASSERT stops at the first mismatch, so a wrong order
  // does not print hundreds of failures.
  for (int z = 0; z < 6; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(values[size_t((z * 8 + (7 - y)) * 10 + x)], volume[size_t((z * 8 + y) * 10 + x)])
            << x << " " << y << " " << z;
}

TEST_F(TrackDocExportTest, SaveVolumeAsNiftiStoresTheHeadersVoxelToRasMatrix)
{
  header = MakeTrackHeader(10, 8, 6, 1, 2, 3, 0, 0, "LAS");
  // The matrix agrees with the rest of the header: steps of 1, 2 and 3 mm, with x running left, y
  // anterior and z superior, which is LAS. Voxel (0, 0, 0) lies at (9, -7, 5) and voxel (1, 1, 1)
  // at (8, -5, 8).
  const float m[4][4] = {{-1, 0, 0, 9}, {0, 2, 0, -7}, {0, 0, 3, 5}, {0, 0, 0, 1}};
  std::memcpy(header.voxel_to_ras, m, sizeof(m));
  header.version = 2;
  FixtureTrack t;
  t.points = {1.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f};
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, {t}), 0);
  std::vector<short> volume(10 * 8 * 6, 3);
  const std::string out = dir.File("m.nii");
  // The type code must describe the element type of the buffer, here short, since it tells the
  // writer how to read the data.
  ASSERT_TRUE(doc.SaveVolumeAsNifti(out.c_str(), volume.data(), DT_INT16, 1));
  nifti_1_header h;
  float read[4][4];
  ASSERT_TRUE(NiftiIO::ReadHeader(out.c_str(), &h, read, nullptr, nullptr));
  EXPECT_EQ(h.datatype, DT_INT16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(read[i][j], m[i][j], 1e-5) << i << " " << j;
}

// The version 1 header used here leaves the orientation to the loaded image. That image must lend
// its orientation and nothing else: not its int16 type, its single frame or its value scaling.
TEST_F(TrackDocExportTest, FramesKeepTheirCountAndDataWhenAnImageLendsItsOrientation)
{
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 0);
  header.version = 1;
  FixtureTrack t;
  t.points = {1.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f};
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, {t}), 0);

  // An int16 image on the same grid with a qform and a value scaling of 2.
  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  spec.dims = {10, 10, 10};
  spec.pixdim = {1, 1, 1};
  spec.qformCode = 1;
  // Three different offsets, so that swapped axes would be seen.
  spec.qoffset[0] = 10;
  spec.qoffset[1] = 20;
  spec.qoffset[2] = 30;
  const std::string image =
      WriteVolumeFixture(dir.File("scaled"), VolumeForm::Nii, spec, std::vector<double>(1000, 1));
  // The slope is patched into the header bytes of the finished file, which works because the image
  // is written uncompressed.
  std::string bytes = ReadWholeFile(image);
  PokeFloat(bytes, 112, 2.0f); // scl_slope
  ASSERT_TRUE(WriteWholeFile(image, bytes));
  ASSERT_NE(doc.LoadImageData(image.c_str()), nullptr);

  // Three frames of 1000 voxels, one after the other. Multiples of 0.5 are exact in a float, so
  // the final comparison can demand equality; a slope of 2 carried over from the image could
  // double what a reader sees.
  std::vector<float> volume(3000);
  for (size_t i = 0; i < volume.size(); ++i)
    volume[i] = float(i) * 0.5f;
  const std::string out = dir.File("frames.nii");
  ASSERT_TRUE(doc.SaveVolumeAsNifti(out.c_str(), volume.data(), DT_FLOAT32, 3));
  nifti_1_header h;
  const std::vector<float> values = ReadFloats(out, &h);
  EXPECT_EQ(h.dim[0], 4);
  EXPECT_EQ(h.dim[4], 3);
  EXPECT_EQ(h.datatype, DT_FLOAT32);
  EXPECT_FLOAT_EQ(h.pixdim[4], 1);
  EXPECT_FLOAT_EQ(h.qoffset_x, 10) << "the orientation comes from the image";
  EXPECT_FLOAT_EQ(h.qoffset_z, 30);
  EXPECT_EQ(h.scl_slope, 0) << "the image's value scaling does not apply to the written floats";
  EXPECT_EQ(values, volume);
}

TEST_F(TrackDocExportTest, DensityMapCountsEveryVoxelListEntry)
{
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 0);
  // Three lines of ten voxels, one along each axis, cross in voxel (2, 2, 2). That voxel counts 3,
  // any other voxel on a line counts 1, and voxels off the lines stay 0.
  const float step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float from[3][3] = {{0.5f, 2.5f, 2.5f}, {2.5f, 0.5f, 2.5f}, {2.5f, 2.5f, 0.5f}};
  std::vector<FixtureTrack> tracks;
  for (int k = 0; k < 3; ++k)
    tracks.push_back(StraightTrack(from[k], step[k], 10));
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, tracks), 0);

  const std::string out = dir.File("density.nii");
  ASSERT_TRUE(doc.SaveDensityMap(out.c_str()));
  nifti_1_header h;
  int dim[3];
  ASSERT_TRUE(NiftiIO::ReadHeader(out.c_str(), &h, dim, nullptr));
  EXPECT_EQ(h.datatype, DT_INT16);
  EXPECT_EQ(h.dim[0], 3);
  EXPECT_EQ(dim[0], 10);
  std::vector<short> counts(1000);
  ASSERT_TRUE(NiftiIO::ReadAsShort(out.c_str(), counts.data(), 0, 0));
  auto at = [&](int x, int y, int z) { return counts[size_t((z * 10 + y) * 10 + x)]; };
  EXPECT_EQ(at(2, 2, 2), 3);
  EXPECT_EQ(at(0, 2, 2), 1);
  EXPECT_EQ(at(2, 9, 2), 1);
  EXPECT_EQ(at(5, 5, 5), 0);
  int total = 0;
  for (short c : counts)
    total += c;
  // The sum is 3 x 10, with the crossing counted three times. It catches stray or lost counts in
  // voxels that are not checked one by one.
  EXPECT_EQ(total, 30);
}

TEST_F(TrackDocExportTest, CountVolumesSaturateAt32767)
{
  // One track going back and forth between two voxels lists each of them 40000 times.
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 0);
  FixtureTrack zigzag;
  // Even points lie in voxel (1, 1, 1) and odd ones in (2, 1, 1), so each step enters the other
  // voxel.
  for (int i = 0; i <= 80000; ++i)
    zigzag.points.insert(zigzag.points.end(), {i % 2 ? 2.5f : 1.5f, 1.5f, 1.5f});
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header, {zigzag}), 0);
  // Confirms that the voxel list keeps repeated visits. If it held each voxel once, the counts
  // would stay far below the limit and the test would prove nothing.
  ASSERT_GT(doc.m_tracks[0].nNumberOfVoxels, 70000);
  TrackGroupData* g = MakeGroup();

  for (int kind = 0; kind < 2; ++kind)
  {
    SCOPED_TRACE(kind == 0 ? "density" : "group");
    const std::string out = dir.File("counts.nii");
    ASSERT_TRUE(kind == 0 ? doc.SaveDensityMap(out.c_str())
                          : doc.SaveTrackGroupAsVolume(g, out.c_str(), false));
    std::vector<short> counts(1000);
    ASSERT_TRUE(NiftiIO::ReadAsShort(out.c_str(), counts.data(), 0, 0));
    // Entry 111 is voxel (1, 1, 1) and 112 is (2, 1, 1). Without the limit, a count of 40000
    // stored in 16 signed bits would read as 40000 - 65536 = -25536.
    EXPECT_EQ(counts[111], 32767);
    EXPECT_EQ(counts[112], 32767);
  }
}

// Three exports of one group: all voxels, end voxels through the flag of SaveTrackGroupAsVolume,
// and end voxels through the separate end point writer. The last two must give the same volume.
TEST_F(TrackDocExportTest, GroupVolumesCountShownTracksTheirCutPartsAndEndPoints)
{
  header = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 0);
  const float x[3] = {1, 0, 0};
  const float fromA[3] = {0.5f, 1.5f, 1.5f}, fromB[3] = {0.5f, 5.5f, 5.5f}, fromC[3] = {0.5f, 3.5f, 3.5f};
  FixtureTrack single;
  single.points = {7.2f, 7.5f, 7.5f, 7.8f, 7.5f, 7.5f};
  // a: voxels x = 0 .. 5 at (1, 1); b: hidden; c: x = 0 .. 9 at (3, 3), cut to points 2 .. 4; d: one voxel.
  ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), header,
                       {StraightTrack(fromA, x, 6), StraightTrack(fromB, x, 6), StraightTrack(fromC, x, 10),
                        single}),
            0);
  TrackGroupData* g = MakeGroup();
  // Track b must leave no count at (0 .. 5, 5, 5). The cut moves the ends of track c from x = 0
  // and 9 to x = 2 and 4, so an export that ignored the cut would mark other voxels.
  g->HideTrack(1);
  g->SetCutRange(2, {2, 4}, {2, 4});

  auto read = [&](const std::string& path)
  {
    std::vector<short> counts(1000);
    // EXPECT is used because an ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(NiftiIO::ReadAsShort(path.c_str(), counts.data(), 0, 0));
    return counts;
  };
  auto index = [](int x, int y, int z) { return size_t((z * 10 + y) * 10 + x); };
  struct Expected
  {
    const char* name;
    std::vector<std::pair<size_t, short>> nonZero;
  };
  ASSERT_TRUE(doc.SaveTrackGroupAsVolume(g, dir.File("all.nii").c_str(), false));
  ASSERT_TRUE(doc.SaveTrackGroupAsVolume(g, dir.File("ends.nii").c_str(), true));
  ASSERT_TRUE(doc.SaveTrackGroupEndPointsAsVolume(g, dir.File("endpoints.nii").c_str()));
  std::vector<std::pair<size_t, short>> allVoxels;
  for (int v = 0; v < 6; ++v)
    allVoxels.push_back({index(v, 1, 1), 1});
  for (int v = 2; v <= 4; ++v)
    allVoxels.push_back({index(v, 3, 3), 1});
  // Both points of the short track lie in this voxel, yet it counts once here, since the full
  // export counts voxels passed and not points.
  allVoxels.push_back({index(7, 7, 7), 1});
  // Both ends of the one-voxel track lie in its voxel.
  const std::vector<std::pair<size_t, short>> endVoxels = {{index(0, 1, 1), 1},
                                                           {index(5, 1, 1), 1},
                                                           {index(2, 3, 3), 1},
                                                           {index(4, 3, 3), 1},
                                                           {index(7, 7, 7), 2}};
  const Expected expected[] = {{"all.nii", allVoxels}, {"ends.nii", endVoxels}, {"endpoints.nii", endVoxels}};
  for (const Expected& e : expected)
  {
    SCOPED_TRACE(e.name);
    // Starts from zeros and fills in the expected entries, so comparing all 1000 voxels also finds
    // counts where none belong.
    std::vector<short> want(1000, 0);
    for (const auto& p : e.nonZero)
      want[p.first] = p.second;
    EXPECT_EQ(read(dir.File(e.name)), want);
  }
}
