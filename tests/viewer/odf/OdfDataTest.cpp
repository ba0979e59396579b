/*
 * Writes ODF volumes to temporary files, loads them with OdfData and checks the samples, grid,
 * voxel size, thresholds, direction vectors, signals and error texts that result. Where positions
 * matter, the samples encode the voxel and row they were written for, so a wrong mapping gives a
 * wrong number. Load runs the loader on the calling thread and records its signals, and Sample
 * then looks up a voxel in the mapped grid. The inversion test needs no file, and the last test
 * starts the load by signal on a worker thread.
 */
#include "OdfData.h"

#include "OdfFixtures.h"
#include "OdfFunc.h"
#include "TempDir.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <cmath>
#include <filesystem>

namespace
{
// A sample that tells where it was read from.
float Tag(int x, int y, int z, int j)
{
  // The parts can't overlap on the small grids used here, as 180 * 0.25 = 45 stays below one z
  // step of 100. Voxel (2, 1, 3) at row 180 gives 20000 + 1000 + 300 + 45 = 21345, and quarters of
  // this size are exact in float.
  return float(x * 10000 + y * 1000 + z * 100) + float(j) * 0.25f;
}

OdfVolumeSpec Spec(int x, int y, int z)
{
  OdfVolumeSpec spec;
  spec.dim[0] = x;
  spec.dim[1] = y;
  spec.dim[2] = z;
  spec.voxelSize[0] = 1.5f;
  spec.voxelSize[1] = 2.0f;
  spec.voxelSize[2] = 2.5f;
  return spec;
}

struct Loaded
{
  std::unique_ptr<OdfData> data;
  bool ok = false;
  QList<int> progress;
  int loadedSignals = 0;
  int failedSignals = 0;
};

Loaded Load(const std::string& path, const QString& inOrder = QString(), const bool* invert = nullptr)
{
  Loaded r;
  r.data = std::make_unique<OdfData>(nullptr, invert);
  // The spies are connected before the load, since the signals are emitted while DoLoadFromFile
  // runs and a later spy would miss them.
  QSignalSpy progress(r.data.get(), &OdfData::Progress);
  QSignalSpy loaded(r.data.get(), &OdfData::DataLoaded);
  QSignalSpy failed(r.data.get(), &OdfData::LoadFailed);
  r.ok = r.data->DoLoadFromFile(QString::fromStdString(path), inOrder);
  for (const auto& args : progress)
    r.progress.append(args.at(0).toInt());
  r.loadedSignals = loaded.count();
  r.failedSignals = failed.count();
  return r;
}

// Points at the samples of one voxel, indexed by direction row. x runs fastest, then y, then z,
// over the grid after the axis mapping: on a 3 x 2 x 4 grid voxel (2, 1, 3) is entry (3 * 2 + 1) *
// 3 + 2 = 23, the last of 24. Coordinates are not range-checked.
const float* Sample(OdfData* d, int x, int y, int z)
{
  const int* dim = d->GetDimensions();
  return d->GetData()[(z * dim[1] + y) * dim[0] + x];
}
} // namespace

TEST(OdfData, LoadsReconstructionToolVolume)
{
  TempDir dir;
  const OdfVolumeSpec spec = Spec(3, 2, 4);
  const std::string path = dir.File("recon_odf.nii");
  ASSERT_TRUE(WriteOdfVolume(path, spec, OdfSamples(spec, Tag)));

  Loaded r = Load(path);
  ASSERT_TRUE(r.ok) << r.data->GetErrorText().toStdString();
  OdfData* d = r.data.get();
  EXPECT_EQ(r.loadedSignals, 1);
  EXPECT_EQ(r.failedSignals, 0);
  EXPECT_EQ(d->GetName(), "recon_odf");
  EXPECT_EQ(d->GetDimensions()[0], 3);
  EXPECT_EQ(d->GetDimensions()[1], 2);
  EXPECT_EQ(d->GetDimensions()[2], 4);
  EXPECT_FLOAT_EQ(d->GetVoxelSize()[0], 1.5f);
  EXPECT_FLOAT_EQ(d->GetVoxelSize()[1], 2.0f);
  EXPECT_FLOAT_EQ(d->GetVoxelSize()[2], 2.5f);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int j : {0, 1, 90, 180})
          ASSERT_FLOAT_EQ(Sample(d, x, y, z)[j], Tag(x, y, z, j)) << x << y << z << " row " << j;
  EXPECT_FLOAT_EQ(d->GetMinimum(), 0.0f);
  EXPECT_FLOAT_EQ(d->GetMaximum(), Tag(2, 1, 3, 180));

  // The reading reaches 95 with the last slice, the histogram pass goes on from there, 100 comes last.
  ASSERT_FALSE(r.progress.isEmpty());
  EXPECT_EQ(r.progress.last(), 100);
  const int at95 = r.progress.indexOf(95);
  // indexOf gives -1 when 95 is missing, and mid(0, -1) below would then return the whole list.
  ASSERT_GE(at95, 0);
  // With four slices the progress after slice n is 95 * n / 4 cut to an integer, so 23.75, 47.5
  // and 71.25 become 23, 47 and 71.
  EXPECT_EQ(r.progress.mid(0, at95), (QList<int>{23, 47, 71}));
  for (int i = 1; i < r.progress.size(); ++i)
    EXPECT_LE(r.progress[i - 1], r.progress[i]);

  // Vectors unchanged with the identity mapping and no inversion.
  float v[3];
  OdfFunc::GetVector(160, v);
  for (int k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(d->GetVectors()[160][k], v[k]);
  EXPECT_TRUE(d->IsOnGrid(std::array<int, 3>{3, 2, 4}.data()));
  EXPECT_FALSE(d->IsOnGrid(std::array<int, 3>{3, 2, 5}.data()));
}

TEST(OdfData, DisplayThresholdsFromHistogram)
{
  TempDir dir;
  // Seven voxels of 0 and one of 100: 87.5 % in the first bin, the rest in the last (bin width 1).
  OdfVolumeSpec spec = Spec(2, 2, 2);
  const std::string path = dir.File("odf.nii");
  ASSERT_TRUE(WriteOdfVolume(
      path, spec,
      OdfSamples(spec, [](int x, int y, int z, int) { return x == 1 && y == 1 && z == 1 ? 100.f : 0.f; })));
  Loaded r = Load(path);
  ASSERT_TRUE(r.ok);
  // The low threshold is the centre of the first bin. The high one lies 1.5 * 100 above it, at
  // 150.5, and so beyond the largest sample.
  EXPECT_FLOAT_EQ(r.data->GetLowThreshold(), 0.5f);
  EXPECT_FLOAT_EQ(r.data->GetHighThreshold(), 0.5f + 1.5f * 100.0f);

  // All samples equal: every figure is that value.
  const std::string flat = dir.File("flat.nii");
  ASSERT_TRUE(WriteOdfVolume(flat, spec, OdfSamples(spec, [](int, int, int, int) { return 3.25f; })));
  Loaded f = Load(flat);
  ASSERT_TRUE(f.ok);
  EXPECT_FLOAT_EQ(f.data->GetMinimum(), 3.25f);
  EXPECT_FLOAT_EQ(f.data->GetMaximum(), 3.25f);
  EXPECT_FLOAT_EQ(f.data->GetLowThreshold(), 3.25f);
  EXPECT_FLOAT_EQ(f.data->GetHighThreshold(), 3.25f);
}

TEST(OdfData, VoxelOrderMapsVoxelsAndVectors)
{
  TempDir dir;
  const OdfVolumeSpec spec = Spec(3, 2, 4);
  const std::string path = dir.File("odf.nii");
  ASSERT_TRUE(WriteOdfVolume(path, spec, OdfSamples(spec, Tag)));

  // RAS to LPS: x and y reversed.
  Loaded ras = Load(path, "RAS");
  ASSERT_TRUE(ras.ok);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        ASSERT_FLOAT_EQ(Sample(ras.data.get(), 2 - x, 1 - y, z)[7], Tag(x, y, z, 7));
  // Row 160 has no y component. Rows 2 and 90, with y of -0.936 and 0.846, are the ones that prove
  // the sign change in y.
  for (int row : {2, 90, 160})
  {
    float v[3];
    OdfFunc::GetVector(row, v);
    EXPECT_FLOAT_EQ(ras.data->GetVectors()[row][0], -v[0]);
    EXPECT_FLOAT_EQ(ras.data->GetVectors()[row][1], -v[1]);
    EXPECT_FLOAT_EQ(ras.data->GetVectors()[row][2], v[2]);
  }

  // A second load into the same object maps the table once, not twice.
  ASSERT_TRUE(ras.data->DoLoadFromFile(QString::fromStdString(path), "RAS"));
  // A table mapped twice would be back at +0.894 in x, where a single mapping gives -0.894.
  float v160[3];
  OdfFunc::GetVector(160, v160);
  EXPECT_FLOAT_EQ(ras.data->GetVectors()[160][0], -v160[0]);

  // PLS: the first two axes trade places, with the grid and voxel size.
  Loaded pls = Load(path, "PLS");
  ASSERT_TRUE(pls.ok);
  // The 3 x 2 x 4 grid of the file becomes 2 x 3 x 4, and file voxel (2, 1, 3) is found at (1, 2,
  // 3). Neither axis is reversed, because P and L already point the LPS way.
  EXPECT_EQ(pls.data->GetDimensions()[0], 2);
  EXPECT_EQ(pls.data->GetDimensions()[1], 3);
  EXPECT_FLOAT_EQ(pls.data->GetVoxelSize()[0], 2.0f);
  EXPECT_FLOAT_EQ(pls.data->GetVoxelSize()[1], 1.5f);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        ASSERT_FLOAT_EQ(Sample(pls.data.get(), y, x, z)[3], Tag(x, y, z, 3));
  EXPECT_EQ(pls.data->GetMapper().MapPlaneIndex(0), 1);
}

TEST(OdfData, InversionMirrorsTheFirstFlaggedAxisOnly)
{
  struct Case
  {
    bool invert[3];
    int mirrored; // -1: none
  } cases[] = {
      {{false, false, false}, -1}, {{true, true, false}, 0}, {{false, true, true}, 1},
      {{false, false, true}, 2},   {{true, true, true}, 0},
  };
  for (const Case& c : cases)
  {
    // The flags take effect in the constructor, so the vector table can be checked without a load.
    OdfData d(nullptr, c.invert);
    for (int row : {3, 50, 160})
    {
      float v[3];
      OdfFunc::GetVector(row, v);
      for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(d.GetVectors()[row][k], k == c.mirrored ? -v[k] : v[k])
            << "flags " << c.invert[0] << c.invert[1] << c.invert[2] << " row " << row << " axis " << k;
    }
  }
}

TEST(OdfData, ByteSwappedFileReadsAsNative)
{
  TempDir dir;
  OdfVolumeSpec spec = Spec(3, 2, 2);
  spec.swapped = true;
  const std::string path = dir.File("swapped.nii");
  ASSERT_TRUE(WriteOdfVolume(path, spec, OdfSamples(spec, Tag)));
  Loaded r = Load(path);
  ASSERT_TRUE(r.ok) << r.data->GetErrorText().toStdString();
  // The voxel size shows that the header was swapped back, and rows 0 and 180 below, 21100 and
  // 21145, show the same for the samples.
  EXPECT_FLOAT_EQ(r.data->GetVoxelSize()[2], 2.5f);
  for (int j : {0, 180})
    EXPECT_FLOAT_EQ(Sample(r.data.get(), 2, 1, 1)[j], Tag(2, 1, 1, j));
}

// Files that can't be opened as a volume get one error text, and files that open but have the
// wrong shape, sample type, length or storage form get another. In both groups the load returns
// false, emits LoadFailed once and leaves no samples.
TEST(OdfData, RefusesWhatItCannotReadWithoutDataLoaded)
{
  TempDir dir;
  const OdfVolumeSpec good = Spec(2, 2, 2);
  const std::vector<float> samples = OdfSamples(good, Tag);

  struct Case
  {
    const char* name;
    std::function<std::string()> make; // returns the path
    const char* error;
  };
  // The good volume with one thing changed, written as `name`.
  const auto odfWith = [&dir, &good](const char* name, std::function<void(OdfVolumeSpec&)> change)
  {
    // The returned function outlives this call, so name and change are captured by value. dir and
    // good belong to the test and outlast the cases.
    return [&dir, &good, name, change]
    {
      // Changes go to a copy, so one case can't affect the next.
      OdfVolumeSpec s = good;
      change(s);
      WriteOdfVolume(dir.File(name), s, OdfSamples(s, Tag));
      return dir.File(name);
    };
  };
  // The good samples as a plain float volume in another file form.
  const auto floatVolume = [&dir, &samples](const char* name, VolumeForm form)
  {
    return [&dir, &samples, name, form]
    {
      VolumeFixtureSpec v;
      v.datatype = DT_FLOAT32;
      // The directions are the first and fastest axis, followed by the 2 x 2 x 2 grid, so only the
      // storage form differs from a volume that would load.
      v.dims = {181, 2, 2, 2};
      return WriteVolumeFixture(dir.File(name), form, v, std::vector<double>(samples.begin(), samples.end()));
    };
  };
  const std::vector<Case> cases = {
      {"missing file", [&] { return dir.File("absent.nii"); }, "Cannot open file"},
      {"not a volume",
       [&]
       {
         WriteWholeFile(dir.File("text.nii"), std::string(400, 'x'));
         return dir.File("text.nii");
       },
       "Cannot open file"},
      {"three dimensions", odfWith("rank3.nii", [](OdfVolumeSpec& s) { s.rank = 3; }),
       "Not a valid odf file"},
      {"180 directions", odfWith("dirs.nii", [](OdfVolumeSpec& s) { s.directions = 180; }),
       "Not a valid odf file"},
      {"int16 samples", odfWith("short.nii", [](OdfVolumeSpec& s) { s.datatype = 4; }),
       "Not a valid odf file"},
      {"one sample short", odfWith("cut.nii", [](OdfVolumeSpec& s) { s.truncateBytes = 4; }),
       "Not a valid odf file"},
      {"gzip-compressed", floatVolume("gz", VolumeForm::NiiGz), "Not a valid odf file"},
      {"header and image pair", floatVolume("pair", VolumeForm::HdrImg), "Not a valid odf file"},
  };
  for (const Case& c : cases)
  {
    const std::string path = c.make();
    ASSERT_FALSE(path.empty()) << c.name;
    Loaded r = Load(path);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.loadedSignals, 0) << c.name;
    EXPECT_EQ(r.failedSignals, 1) << c.name;
    EXPECT_EQ(r.data->GetErrorText().toStdString(), c.error) << c.name;
    EXPECT_EQ(r.data->GetErrorMessage().toStdString(), std::string(c.error) + " " + path + ".") << c.name;
    EXPECT_EQ(r.data->GetData(), nullptr) << c.name;
  }
  EXPECT_EQ(OdfData::GetMismatchMessage("/d/odf.nii"),
            "ODF volume does not match the track volume /d/odf.nii.");
}

TEST(OdfData, LoadsOnWorkerThreadThroughQueuedRequest)
{
  TempDir dir;
  const OdfVolumeSpec spec = Spec(2, 3, 2);
  const std::string path = dir.File("odf.nii");
  ASSERT_TRUE(WriteOdfVolume(path, spec, OdfSamples(spec, Tag)));

  QThread worker;
  // Created without a parent, because Qt doesn't move an object that has one to another thread.
  auto* data = new OdfData(nullptr, nullptr);
  QSignalSpy loaded(data, &OdfData::DataLoaded);
  data->moveToThread(&worker);
  // Qt still carries out deferred deletions when a thread finishes, so the object is destroyed on
  // the worker. The pointer must not be used once the thread has been waited for.
  QObject::connect(&worker, &QThread::finished, data, &QObject::deleteLater);
  worker.start();
  emit data->LoadFromFileTriggered(QString::fromStdString(path), "LPS");
  ASSERT_TRUE(loaded.wait(10000));
  EXPECT_EQ(loaded.at(0).at(0).value<OdfData*>(), data);
  EXPECT_EQ(data->thread(), &worker);
  worker.quit();
  worker.wait();
}
