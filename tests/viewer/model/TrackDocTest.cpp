/*
 * Exercises TrackDoc together with its views, its attached images and the stored window settings.
 * The fixture writes small track files and loads them through a LoadingThread followed by a
 * commit, and FakeView records which calls the document makes and in what order. Most checks
 * follow one rule: a track's scalars are those of the files first and those of the attached images
 * after them, and the view's threshold pairs keep that same order. Window and level pass through
 * QSettings, which outlives a document, so the fixture clears that entry before each test.
 */
#include "BaseView.h"
#include "ImageData.h"
#include "LoadThroughThread.h"
#include "LoadingThread.h"
#include "LookUpTable.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A stand-in for the 3-D view: records what the document asks of it and owns a look-up table that
// starts with one threshold pair per scalar, as the real view's Initialize does.
class FakeView : public BaseView
{
public:
  // Resets the table first, so a repeated call does not pile up pairs. GetScalarRange gives a flat
  // list of low and high values, two per scalar; the i + 1 bound keeps the loop from reading half
  // a pair.
  void Initialize() override
  {
    calls.push_back("Initialize");
    lut.Reset();
    if (TrackDoc* doc = dynamic_cast<TrackDoc*>(GetBaseDocument()))
    {
      const QList<double> ranges = doc->GetScalarRange();
      for (int i = 0; i + 1 < ranges.size(); i += 2)
        lut.AddScalarThreshold(ranges[i], ranges[i + 1]);
    }
  }
  // Records whether the view still had its document at the time of the call, which lets a test
  // prove that the link was cut before CleanUp ran.
  void CleanUp() override { calls.push_back(GetBaseDocument() ? "CleanUp attached" : "CleanUp"); }
  void UpdateView() override { calls.push_back("UpdateView"); }
  LookUpTable* GetLookUpTable() override { return &lut; }
  void SwitchTrackGroupScalarIndex(int removed, int replacement) override
  {
    switches.push_back({removed, replacement});
  }

  // Reads pairs by rising index until the table reports that there is none, so the result's size
  // is the number of thresholds.
  std::vector<std::pair<double, double>> Thresholds()
  {
    std::vector<std::pair<double, double>> pairs;
    double p[2];
    for (int i = 0; lut.GetScalarThreshold(i, p); ++i)
      pairs.push_back({p[0], p[1]});
    return pairs;
  }

  // Belongs to the view, so the pointer from GetLookUpTable is good only while the view lives.
  LookUpTable lut;
  std::vector<std::string> calls;
  // Pairs of the removed scalar index and the index that takes its place, in order of arrival.
  std::vector<std::pair<int, int>> switches;
};

// Runs the load to its end and commits only when it gave 0. The load's code is returned in either
// case, so callers can assert on it.
int LoadAndCommit(TrackDoc& doc, const std::string& path)
{
  LoadingThread thread;
  const int code = RunLoad(thread, &doc, path);
  if (code == 0)
  {
    EXPECT_TRUE(doc.CommitLoadedData());
  }
  return code;
}

// Three points at x = 1.5, 3.5 and 5.5, which is 4 mm in length. Scalars are stored point by
// point, so three values are needed for each scalar.
FixtureTrack Line(float y, int scalars = 0, float value = 0)
{
  FixtureTrack t;
  t.points = {1.5f, y, 1.5f, 3.5f, y, 1.5f, 5.5f, y, 1.5f};
  t.scalars.assign(size_t(3 * scalars), value);
  return t;
}

// A volume whose voxel (x, y, z) holds x + 10 y + 100 z.
std::string WriteIndexVolume(const std::string& base, const std::vector<float>& pixdim,
                             int datatype = DT_FLOAT32)
{
  VolumeFixtureSpec volume;
  volume.datatype = datatype;
  volume.dims = {10, 10, 10};
  volume.pixdim = pixdim;
  std::vector<double> values(1000);
  // With x running fastest the value equals the index i: voxel (3, 2, 1) is i = 123 and holds 123.
  // The volume therefore ranges from 0 to 999.
  for (int i = 0; i < 1000; ++i)
    values[size_t(i)] = (i % 10) + 10 * ((i / 10) % 10) + 100 * (i / 100);
  return WriteVolumeFixture(base, VolumeForm::NiiGz, volume, values);
}

class TrackDocTest : public ::testing::Test
{
protected:
  // A window and level stored by an earlier test would otherwise be applied to images loaded here.
  void SetUp() override { QSettings().remove("Image/WindowLevel"); }

  // A document loaded from a 10 x 10 x 10 grid of the given voxel size with the named scalars.
  void LoadDoc(const std::vector<const char*>& scalarNames, float voxelSize = 1, int tracks = 3)
  {
    TRACK_HEADER h = MakeTrackHeader(10, 10, 10, voxelSize, voxelSize, voxelSize, int(scalarNames.size()));
    for (size_t i = 0; i < scalarNames.size(); ++i)
    {
      std::memset(h.scalar_names[i], 0, 20);
      std::strncpy(h.scalar_names[i], scalarNames[i], 20);
    }
    std::vector<FixtureTrack> lines;
    for (int i = 0; i < tracks; ++i)
      lines.push_back(Line(1.5f + i, int(scalarNames.size()), 0.5f));
    // The counter gives each load its own file; the first is tracks0.trk, a name that the remap
    // test relies on.
    const std::string path = dir.File("tracks" + std::to_string(files++) + ".trk");
    ASSERT_TRUE(WriteTrackFile(path, h, lines));
    ASSERT_EQ(LoadAndCommit(doc, path), 0);
  }

  TempDir dir;
  TrackDoc doc;
  int files = 0;
};
} // namespace

TEST(BaseDoc, ViewsAreAttachedOnceAndDetachedWithCleanUpThenUpdate)
{
  // Declared outside the inner block so that both views outlive the document and can be inspected
  // after it is gone.
  FakeView a, b;
  {
    TrackDoc doc;
    doc.AttachView(&a);
    // Attaching the same view again or attaching null changes nothing, which is why two views and
    // a single Initialize are expected below.
    doc.AttachView(&a);
    doc.AttachView(nullptr);
    doc.AttachView(&b);
    EXPECT_EQ(doc.GetViews().size(), 2);
    EXPECT_EQ(a.calls, std::vector<std::string>{"Initialize"});
    // The view passed in is the sender of the change and is left out of the update.
    doc.UpdateAllViews(&a);
    EXPECT_EQ(b.calls.back(), "UpdateView");
    EXPECT_EQ(a.calls.size(), 1u);

    doc.DetachAllViews();
    EXPECT_TRUE(doc.GetViews().isEmpty());
    for (FakeView* v : {&a, &b})
    {
      EXPECT_EQ(v->GetBaseDocument(), nullptr);
      ASSERT_GE(v->calls.size(), 2u);
      EXPECT_EQ(v->calls[v->calls.size() - 2], "CleanUp") << "the link is cleared before CleanUp";
      EXPECT_EQ(v->calls.back(), "UpdateView");
    }
    {
      FakeView shortLived;
      doc.AttachView(&shortLived);
    }
    EXPECT_TRUE(doc.GetViews().isEmpty()) << "a destroyed view leaves its document";
    // Attached once more so that the document's destructor has a view to detach.
    doc.AttachView(&a);
  }
  EXPECT_EQ(a.GetBaseDocument(), nullptr) << "the document detaches its views when it goes";
}

TEST_F(TrackDocTest, AppendTrackAddsMeasuredTrackAndGrowsTheArray)
{
  LoadDoc({}, 1, 1);
  // Without scalars a point takes three values, so these 12 make 4 points. They lie 1 mm apart in
  // x, which gives a length of 3 and the four voxels 1 to 4.
  const QList<float> values{1.5f, 1.5f, 1.5f, 2.5f, 1.5f, 1.5f, 3.5f, 1.5f, 1.5f, 4.5f, 1.5f, 1.5f};
  ASSERT_TRUE(doc.AppendTrack(values));
  EXPECT_EQ(doc.m_nNumberOfTracks, 2);
  const Track& t = doc.m_tracks[1];
  EXPECT_EQ(t.nNumberOfPoints, 4);
  EXPECT_EQ(t.nFileIndex, 0);
  EXPECT_FLOAT_EQ(t.fLength, 3);
  EXPECT_EQ(t.nNumberOfVoxels, 4);
  EXPECT_EQ(doc.GetNumberOfScalars(), 0);
  // Past the spare records of the load the array grows.
  for (int i = 0; i < TrackDoc::SPARE_TRACKS + 5; ++i)
    ASSERT_TRUE(doc.AppendTrack(values));
  EXPECT_EQ(doc.m_nNumberOfTracks, 2 + TrackDoc::SPARE_TRACKS + 5);
  EXPECT_EQ(doc.m_tracks[doc.m_nNumberOfTracks - 1].nNumberOfPoints, 4);
}

TEST_F(TrackDocTest, AppendTrackTakesScalarsAndGivesZeroProperties)
{
  TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 1, 2);
  FixtureTrack t = Line(1.5f, 1, 0.5f);
  t.properties = {3, 4};
  ASSERT_TRUE(WriteTrackFile(dir.File("p.trk"), h, {t}));
  ASSERT_EQ(LoadAndCommit(doc, dir.File("p.trk")), 0);
  // With one scalar a point takes four values: (1, 1, 1) with scalar 7 and (2, 2, 2) with scalar
  // 8. The 9 starts a point that is never completed.
  ASSERT_TRUE(doc.AppendTrack(QList<float>{1, 1, 1, 7, 2, 2, 2, 8, 9}))
      << "two points, one trailing value ignored";
  const Track& added = doc.m_tracks[1];
  EXPECT_EQ(added.nNumberOfPoints, 2);
  ASSERT_EQ(added.nNumberOfScalars, 1);
  // The first index selects the scalar and the second the point.
  EXPECT_EQ(added.fScalars[0][1], 8.f);
  // The file has two properties per track, so an appended track needs an array of that size even
  // though the caller gives no values for it.
  ASSERT_NE(added.fProperties, nullptr);
  EXPECT_EQ(added.fProperties[1], 0.f);
}

TEST_F(TrackDocTest, RemapVolumeMeasuresTracksOnTheNewGrid)
{
  LoadDoc({}, 1, 1);
  EXPECT_EQ(doc.m_tracks[0].nNumberOfVoxels, 5);
  const int dim[3] = {5, 5, 5};
  const float voxelSize[3] = {2, 2, 2};
  // The points stay where they are and only the voxels change. On 2 mm voxels x = 1.5 to 5.5
  // covers voxels 0 to 2 instead of 1 to 5, and 4 mm become 2 steps.
  ASSERT_TRUE(doc.RemapVolume(dim, voxelSize));
  EXPECT_EQ(doc.m_nDim[0], 5);
  EXPECT_EQ(doc.m_tracks[0].nNumberOfVoxels, 3);
  EXPECT_FLOAT_EQ(doc.m_tracks[0].fLengthInVoxel, 2);
  EXPECT_FLOAT_EQ(doc.m_fMaxLengthInVoxel, 2) << "the longest track in steps of the new grid";
  const int bad[3] = {5, 0, 5};
  // One zero dimension is enough for a refusal, and the grid set before stays in place.
  EXPECT_FALSE(doc.RemapVolume(bad, voxelSize));
  EXPECT_EQ(doc.m_nDim[1], 5);

  double bounds[6];
  doc.GetBounds(bounds);
  // 5 voxels of 2 mm give an extent of 10 mm in x.
  EXPECT_DOUBLE_EQ(bounds[1], 10);
  EXPECT_EQ(doc.GetTrackFileName(0), QString::fromStdString(dir.File("tracks0.trk")));
  EXPECT_TRUE(doc.GetTrackFileName(1).isEmpty());
}

TEST_F(TrackDocTest, ImageScalarsFollowAttachAndRemove)
{
  LoadDoc({"fa", "md"});
  FakeView view;
  doc.AttachView(&view);
  ASSERT_EQ(view.Thresholds().size(), 2u);
  const std::string path = WriteIndexVolume(dir.File("t1"), {1, 1, 1});

  ImageData* image = doc.LoadImageData(path.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(doc.GetScalarList(), (QStringList{"fa", "md", "t1"}));
  EXPECT_EQ(doc.GetNumberOfScalars(), 3);
  const QList<double> ranges = doc.GetScalarRange();
  ASSERT_EQ(ranges.size(), 6);
  // Each scalar has a low and a high value, so entry 5 is the upper end of the third scalar, the
  // image's largest voxel.
  EXPECT_DOUBLE_EQ(ranges[5], 999);
  const Track& t = doc.m_tracks[1]; // points (1.5, 2.5, 1.5), (3.5, 2.5, 1.5), (5.5, 2.5, 1.5)
  ASSERT_EQ(t.nNumberOfScalars, 3);
  // The image is sampled at the voxel that holds each point: (1.5, 2.5, 1.5) lies in voxel (1, 2,
  // 1), which holds 121.
  EXPECT_EQ(t.fScalars[2][0], 1 + 20 + 100);
  EXPECT_EQ(t.fScalars[2][2], 5 + 20 + 100);
  ASSERT_EQ(view.Thresholds().size(), 3u);
  // The new pair spans the image's window, centred on its level, and not the full range of its
  // voxels.
  EXPECT_DOUBLE_EQ(view.Thresholds()[2].first, image->m_dLevel - image->m_dWindow / 2);
  EXPECT_DOUBLE_EQ(view.Thresholds()[2].second, image->m_dLevel + image->m_dWindow / 2);

  EXPECT_EQ(doc.LoadImageData(path.c_str()), image) << "a file already attached is not loaded again";
  // The attached image is returned, yet the error code is set, so a non-null result alone does not
  // mean that a file was read.
  EXPECT_EQ(doc.GetImageError(), 8);
  EXPECT_EQ(doc.m_listImages.size(), 1);

  EXPECT_EQ(doc.RemoveImageData(image), nullptr);
  EXPECT_EQ(doc.GetScalarList(), (QStringList{"fa", "md"}));
  EXPECT_EQ(doc.m_tracks[0].nNumberOfScalars, 2);
  EXPECT_EQ(view.Thresholds().size(), 2u);
  // The image was scalar 2; groups that used it are moved to scalar 0, which still exists.
  EXPECT_EQ(view.switches, (std::vector<std::pair<int, int>>{{2, 0}}));
  // Lives on the stack, so the document must not delete an image that it does not hold.
  ImageData stranger;
  EXPECT_EQ(doc.RemoveImageData(&stranger), nullptr);
  doc.DetachView(&view);
}

TEST_F(TrackDocTest, RemovingTheLastScalarSwitchesGroupsToNone)
{
  LoadDoc({});
  FakeView view;
  doc.AttachView(&view);
  ImageData* image = doc.LoadImageData(WriteIndexVolume(dir.File("only"), {1, 1, 1}).c_str());
  ASSERT_NE(image, nullptr);
  doc.RemoveImageData(image);
  // The image was the only scalar, index 0, so there is nothing to switch to and -1 stands for
  // none.
  EXPECT_EQ(view.switches, (std::vector<std::pair<int, int>>{{0, -1}}));
  doc.DetachView(&view);
}

TEST_F(TrackDocTest, FailedImageLoadLeavesTheReason)
{
  LoadDoc({});
  EXPECT_EQ(doc.LoadImageData(dir.File("missing.nii").c_str()), nullptr);
  EXPECT_EQ(doc.GetImageError(), ImageData::ERROR_OPEN);
  EXPECT_TRUE(doc.m_listImages.isEmpty());
  EXPECT_EQ(doc.GetNumberOfScalars(), 0);
}

TEST_F(TrackDocTest, ImagesAreReslicedOnlyBeyondTheTolerance)
{
  LoadDoc({}, 2);
  struct Case
  {
    const char* name;
    float voxelSize;
    // The tracks lie on 2 mm voxels. A size that is off by 0.0005 is used as it is, and one that
    // is off by 0.001 is resliced.
    bool resliced;
  } cases[] = {{"close", 2.0005f, false}, {"off", 2.001f, true}, {"same", 2.f, false}};
  for (const Case& c : cases)
  {
    const std::string path = WriteIndexVolume(dir.File(c.name), {c.voxelSize, c.voxelSize, c.voxelSize});
    ImageData* image = doc.LoadImageData(path.c_str(), nullptr, true);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->m_bResliced, c.resliced) << c.name;
    EXPECT_TRUE(doc.m_listImages.isEmpty()) << "a detached image is only loaded";
    // A detached image is not in the document's list, so the caller has to free it.
    delete image;
  }
}

TEST_F(TrackDocTest, WindowAndLevelAreRememberedPerFile)
{
  LoadDoc({});
  const std::string a = WriteIndexVolume(dir.File("a"), {1, 1, 1});
  const std::string b = WriteIndexVolume(dir.File("b"), {1, 1, 1});
  // Seven entries: the trailing one is dropped, the two triples stay.
  QSettings().setValue("Image/WindowLevel", QVariantList{QString::fromStdString(a), 10, 20,
                                                         QString::fromStdString(b), 30, 40, "stray"});
  ImageData* image = doc.LoadImageData(b.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_DOUBLE_EQ(image->m_dWindow, 30);
  EXPECT_DOUBLE_EQ(image->m_dLevel, 40);

  double given[2] = {5, 6};
  ImageData* withPair = doc.LoadImageData(a.c_str(), given);
  ASSERT_NE(withPair, nullptr);
  EXPECT_DOUBLE_EQ(withPair->m_dLevel, 6) << "a given pair wins over the setting";

  // Changed by hand so that the stored value can only come from the save on removal, not from the
  // 30 read before.
  image->m_dWindow = 70;
  doc.RemoveImageData(image); // saves its setting
  const QVariantList stored = QSettings().value("Image/WindowLevel").toList();
  ASSERT_EQ(stored.size(), 6);
  // The first file's triple keeps places 0 to 2, so the second file's window is entry 4.
  EXPECT_DOUBLE_EQ(stored[4].toDouble(), 70);
  doc.ClearImageData();
  const QVariantList cleared = QSettings().value("Image/WindowLevel").toList();
  ASSERT_EQ(cleared.size(), 6);
  EXPECT_DOUBLE_EQ(cleared[1].toDouble(), 5) << "clearing saves every image's setting";
}

TEST_F(TrackDocTest, VoxToRasComesFromHeaderOrFromAnImageOnTheSameGrid)
{
  LoadDoc({});
  float m[4][4];
  std::memset(m, 0, sizeof(m));
  // A marker value: if it survives the call, the matrix was not written.
  m[0][0] = 42;
  doc.m_header.version = 1;
  doc.GetVoxToRas(m);
  EXPECT_EQ(m[0][0], 42) << "no header matrix and no image: untouched";

  VolumeFixtureSpec volume;
  volume.datatype = DT_FLOAT32;
  volume.dims = {10, 10, 10};
  mat44 q;
  std::memset(&q, 0, sizeof(q));
  // A unit matrix with an offset in x and y, so that the two offsets show where the result came
  // from.
  q.m[0][0] = q.m[1][1] = q.m[2][2] = q.m[3][3] = 1;
  q.m[0][3] = -5;
  q.m[1][3] = 3;
  volume.SetQform(q);
  ASSERT_NE(
      doc.LoadImageData(
          WriteVolumeFixture(dir.File("q"), VolumeForm::Nii, volume, std::vector<double>(1000)).c_str()),
      nullptr);
  doc.GetVoxToRas(m);
  EXPECT_FLOAT_EQ(m[0][3], -5);
  EXPECT_FLOAT_EQ(m[1][3], 3);

  doc.m_header.version = 2;
  std::memset(doc.m_header.voxel_to_ras, 0, sizeof(doc.m_header.voxel_to_ras));
  doc.m_header.voxel_to_ras[0][3] = 9;
  doc.m_header.voxel_to_ras[3][3] = 1;
  // The image is still attached, so a 9 instead of -5 shows that the header's matrix goes before
  // the image's.
  doc.GetVoxToRas(m);
  EXPECT_FLOAT_EQ(m[0][3], 9);
}

TEST_F(TrackDocTest, FurtherFileRebuildsImageScalarsAndThresholdOrder)
{
  LoadDoc({}, 1, 2);
  FakeView view;
  doc.AttachView(&view);
  ImageData* image = doc.LoadImageData(WriteIndexVolume(dir.File("t1"), {1, 1, 1}).c_str());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(view.Thresholds().size(), 1u);

  // A further file brings a scalar: every track holds it (zeros for the earlier ones), then the image.
  TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 1);
  // The two tracks already loaded have only the image scalar, at index 0. The new file's scalar
  // must go in before it and move it to index 1 in every track.
  ASSERT_TRUE(WriteTrackFile(dir.File("more.trk"), h, {Line(6.5f, 1, 0.75f)}));
  ASSERT_EQ(LoadAndCommit(doc, dir.File("more.trk")), 0);
  ASSERT_EQ(doc.m_nNumberOfTracks, 3);
  EXPECT_EQ(doc.GetScalarList(), (QStringList{"scalar0", "t1"}));
  for (int64_t i = 0; i < doc.m_nNumberOfTracks; ++i)
  {
    const Track& t = doc.m_tracks[i];
    ASSERT_EQ(t.nNumberOfScalars, 2) << i;
    EXPECT_EQ(t.fScalars[0][0], i < 2 ? 0.f : 0.75f) << i;
    // Sampled again for old and new tracks alike: y = 1.5 gives 111 and y = 6.5 gives 161.
    EXPECT_EQ(t.fScalars[1][0], 1 + 10 * int(t.fPoints[1]) + 100) << i;
  }
  const auto thresholds = view.Thresholds();
  ASSERT_EQ(thresholds.size(), 2u);
  // The zeros filled in for the earlier tracks do not count, or the range would start at 0.
  EXPECT_DOUBLE_EQ(thresholds[0].first, 0.75) << "the new file scalar's range";
  EXPECT_DOUBLE_EQ(thresholds[1].second, image->m_dLevel + image->m_dWindow / 2);
  doc.DetachView(&view);
}

TEST_F(TrackDocTest, FurtherFileWithMoreScalarsGivesViewsTheirThresholds)
{
  LoadDoc({"fa"}, 1, 1);
  FakeView view;
  doc.AttachView(&view);
  TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 2);
  FixtureTrack t = Line(4.5f, 2, 0);
  // Values run point by point, (1, 5), (2, 6), (3, 7), so the second scalar is every other value.
  t.scalars = {1, 5, 2, 6, 3, 7}; // second scalar 5..7
  ASSERT_TRUE(WriteTrackFile(dir.File("two.trk"), h, {t}));
  ASSERT_EQ(LoadAndCommit(doc, dir.File("two.trk")), 0);
  const auto thresholds = view.Thresholds();
  // The view was attached when there was one scalar; the commit has to add the second pair without
  // a new attach.
  ASSERT_EQ(thresholds.size(), 2u);
  EXPECT_DOUBLE_EQ(thresholds[1].first, 5);
  EXPECT_DOUBLE_EQ(thresholds[1].second, 7);
  doc.DetachView(&view);
}
