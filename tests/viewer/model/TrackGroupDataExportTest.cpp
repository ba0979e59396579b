/*
 * Checks how a group's convolution map is written to disk: the file names, the values and the
 * result when a write fails. The fixture loads one straight track into a document, builds the
 * group from the document's tracks and puts a disk across the track. UpdateConvMap has to run
 * before SaveConvMap has a map to write, and the saved files are then read back and compared with
 * the group's own arrays.
 */
#include "ExportFixture.h"

#include "CutWrite.h"
#include "NiftiIO.h"
#include "ROIData.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <string>
#include <vector>

namespace
{
class ConvMapExportTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 0);
    const float from[3] = {0.5f, 5.5f, 5.5f}, step[3] = {1, 0, 0};
    ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), h, {StraightTrack(from, step, 10)}), 0);
    const int dim[3] = {10, 10, 10};
    group.reset(new TrackGroupData(doc.m_tracks, doc.m_nNumberOfTracks, dim, doc.m_fVoxelSize, -1, 0));
    const double normal[3] = {1, 0, 0};
    disk.reset(new ROIData(doc.m_nDim, doc.m_fVoxelSize));
    disk->SetROIDisk(5, 5, 5, 3, normal, 0, 90);
  }

  std::vector<float> Read(const std::string& path)
  {
    std::vector<float> values(1000);
    EXPECT_TRUE(NiftiIO::ReadAsFloat(path.c_str(), values.data(), 0, 0)) << path;
    return values;
  }

  // Destruction runs from the last member up, so the group goes before the document whose track
  // array it was given.
  TempDir dir;
  TrackDoc doc;
  std::unique_ptr<TrackGroupData> group;
  std::unique_ptr<ROIData> disk;
};
} // namespace

TEST_F(ConvMapExportTest, NothingIsWrittenBeforeAMapIsComputed)
{
  // A folder of its own, because the fixture's folder already holds in.trk.
  TempDir out;
  EXPECT_TRUE(group->SaveConvMap(QString::fromStdString(out.File("map.nii")), &doc));
  EXPECT_TRUE(QDir(QString::fromStdString(out.Path())).entryList(QDir::Files).isEmpty());
}

TEST_F(ConvMapExportTest, MagnitudeAndPhaseGoToFilesNamedAfterThePathWithoutNii)
{
  group->UpdateConvMap(disk.get(), 1.0);
  ASSERT_NE(group->GetConvMapPhase(), nullptr);
  const std::vector<float> magnitude(group->GetConvMapMagnitude(), group->GetConvMapMagnitude() + 1000);
  const std::vector<float> phase(group->GetConvMapPhase(), group->GetConvMapPhase() + 1000);
  struct Case
  {
    const char* path;
    const char* base;
  };
  // Just the lower-case ending is cut off: out.NII becomes out.NII.Mag.nii.
  const Case cases[] = {{"out.nii", "out"}, {"out", "out"}, {"out.NII", "out.NII"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    // The first two cases give the same names, so each case needs a fresh folder.
    TempDir out;
    ASSERT_TRUE(group->SaveConvMap(QString::fromStdString(out.File(c.path)), &doc));
    EXPECT_EQ(QDir(QString::fromStdString(out.Path())).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(Read(out.File(std::string(c.base) + ".Mag.nii")), magnitude);
    const std::vector<float> written = Read(out.File(std::string(c.base) + ".Phase.nii"));
    EXPECT_EQ(written, phase);
    EXPECT_EQ(written[0], -1e-10f) << "a voxel no shown track visits";
  }
}

TEST_F(ConvMapExportTest, AFileThatCannotBeWrittenFailsTheSave)
{
  group->UpdateConvMap(disk.get(), 1.0);
  EXPECT_FALSE(group->SaveConvMap(QString::fromStdString(dir.File("missing/map.nii")), &doc));
  EXPECT_FALSE(group->SaveConvMap(QString::fromStdString(dir.File("map.nii")), nullptr));
  // The phase file's place taken by a folder: the magnitude is written, the save still fails.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("blocked.Phase.nii"))));
  EXPECT_FALSE(group->SaveConvMap(QString::fromStdString(dir.File("blocked.nii")), &doc));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.File("blocked.Mag.nii"))));
}

TEST_F(ConvMapExportTest, ASaveCutPartWayLeavesTheOldMaps)
{
  group->UpdateConvMap(disk.get(), 1.0);
  TempDir out;
  const OldFiles old(out.Path(), {"map.Mag.nii", "map.Phase.nii"});
  {
    // 1000 voxels take 4000 bytes as floats, so a 1024-byte limit stops the write part way. The
    // block ends the limit object before the files are compared.
    const FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.IsSet());
    EXPECT_FALSE(group->SaveConvMap(QString::fromStdString(out.File("map.nii")), &doc));
  }
  EXPECT_EQ("", old.Changes());
}
