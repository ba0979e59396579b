#pragma once

// Runs the tracking tool in-process on hand-made inputs: a 5 x 3 x 3 grid of 2 mm voxels, a mask of ones,
// a peak volume and a small direction table in a DSI folder of the test's own.

#include "PathWeave.h"
#include "PeakVolume.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

inline RunResult RunPathWeave(const std::vector<std::string>& args)
{
  return RunToolMain(PathWeave::Main, "pathweave", args);
}

// Rows of the test direction table.
enum TestRow
{
  kRowX,        // (1, 0, 0)
  kRowY,        // (0, 1, 0)
  kRowZ,        // (0, 0, 1)
  kRowXY,       // (0.6, 0.8, 0)
  kRowXZ,       // (0.6, 0, 0.8)
  kTestRowCount // the rest (0, 0, 1)
};

class PathWeaveFixture : public ::testing::Test
{
protected:
  static constexpr int kX = 5, kY = 3, kZ = 3;

  void SetUp() override
  {
    m_strDsi = m_dir.File("dsi");
    ASSERT_EQ(mkdir(m_strDsi.c_str(), 0755), 0);
    ASSERT_TRUE(PeakVolume::WriteDirectionTable(
        m_strDsi, {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}, {0.6f, 0.8f, 0.f}, {0.6f, 0.f, 0.8f}}));
    setenv("DSI_PATH", m_strDsi.c_str(), 1);
    m_mask.assign(size_t(kX * kY * kZ), 1);
  }

  void TearDown() override { unsetenv("DSI_PATH"); }

  std::string F(const std::string& name) const { return m_dir.File(name); }
  std::string Prefix() const { return F("data"); }

  static PeakVolume Peaks() { return PeakVolume(kX, kY, kZ, 2.f, 2.f, 2.f); }
  // The x = 0..4 row at y = 1, z = 1 with one peak.
  static PeakVolume LinePeaks(int row = kRowX)
  {
    PeakVolume peaks = Peaks();
    for (int x = 0; x < kX; ++x)
      peaks.SetPeak(x, 1, 1, row);
    return peaks;
  }

  // Writes the peak volume as "data_max.nii" and the mask as "mask.nii".
  void WriteInputs(const PeakVolume& peaks)
  {
    ASSERT_TRUE(peaks.Write(F("data_max.nii")));
    const int dims[3] = {kX, kY, kZ};
    const float voxel[3] = {2.f, 2.f, 2.f};
    ASSERT_TRUE(WriteMaskVolume(F("mask.nii"), dims, voxel, m_mask));
  }

  // prefix, output, mask with thresholds 0.5 .. 1.5 and a step of 1/8 of the voxel (exact sub-steps of a
  // quarter voxel), then the extra arguments.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const
  {
    std::vector<std::string> args = {Prefix(), F("out.trk"), "-m", F("mask.nii"),
                                     "0.5",    "1.5",        "-l", "0.125"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Runs with Args(extra), expects success and reads the track file.
  std::vector<FixtureTrack> Track(std::vector<std::string> extra = {}, TRACK_HEADER* header = nullptr)
  {
    const RunResult r = RunPathWeave(Args(extra));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    TRACK_HEADER h;
    std::vector<FixtureTrack> tracks;
    EXPECT_TRUE(ReadTrackFile(F("out.trk"), &h, &tracks));
    if (header)
      *header = h;
    return tracks;
  }

  TempDir m_dir;
  std::string m_strDsi;
  std::vector<short> m_mask;
};

// Points along x at y = z = 1.5 voxels, in mm on the 2 mm grid.
inline std::vector<float> LineTrack(std::initializer_list<float> xs)
{
  std::vector<float> points;
  for (float x : xs)
    points.insert(points.end(), {2.f * x, 3.f, 3.f});
  return points;
}
