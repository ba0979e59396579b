#pragma once

#include "FibreTracker.h"
#include "TrackIO.h"

#include <nifti1_io.h>

#include <ctime>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CMyCmdParser;

// pathweave RECON_DATA_PREFIX OUTPUT_FILE [OPTION]...
//
// The tracking tool: reads the peak volume of the ODF reconstruction, the 181-direction table, one or two
// masks and optional contrast values and angle weights, seeds every peak of every voxel, follows each
// seed backward and forward (FibreTracker) and writes every fibre of more than two points to a track
// file; optionally a cross map of the fibres seeded per voxel. Appends its command line to the run log
// "pathweave.log" in the folder of the data prefix.
//
// Run() is the whole program and returns the exit status; messages go to the two streams given.
class PathWeave
{
public:
  // Result of a step after which the run goes on.
  static const int kContinue = -1;

  PathWeave(std::ostream& out, std::ostream& err);
  virtual ~PathWeave();
  PathWeave(const PathWeave&) = delete;
  PathWeave& operator=(const PathWeave&) = delete;

  int Run(int argc, char** argv);
  static int Main(int argc, char** argv, std::ostream& out, std::ostream& err);
  static void ShowHelp(std::ostream& out);

  // Counts of the last run, for callers that report them.
  long long GetNumberOfTracksWritten() const { return m_nTracksWritten; }
  long long GetNumberOfPointsWritten() const { return m_nPointsWritten; }

private:
  int ParseOptions(int argc, char** argv);
  int ReadMaskHeader();
  int ReadOrientation();
  // The voxel-to-RAS matrix of the grid from the peak volume's qform, when it has one.
  void SetVoxelToRasFromPeaks();
  int ReadMasks();
  int ReadAngleWeight();
  int ReadPeaks();
  int ReadLegacyPeaks();
  int ReadNiftiPeaks();
  int ReadDirections();
  int ReadContrast();
  void AdjustDirections();
  int SetVoxelOrder();
  int Track();
  // Writes the cross map into `files`, where it waits for the track file; false when it cannot be written.
  bool WriteCrossMap(FileReplacementSet& files);
  int Finish(int argc, char** argv);

  int Report(int id, const std::string& value = std::string());
  void Progress(double percent, bool oneDecimal = true);
  // True when a volume header has mask 1's dimensions (from index `first` on) and voxel sizes.
  bool OnMaskGrid(const nifti_1_header& header, int first) const;

  std::ostream& m_out;
  std::ostream& m_err;
  std::unique_ptr<CMyCmdParser> m_pParser;

  // Options
  std::string m_strPrefix;
  std::string m_strOutput;
  std::string m_strExtension;
  bool m_bLegacy = false;
  std::string m_strPeakFile;
  std::string m_strDsiFolder;
  bool m_bRK2 = false;
  float m_fStep = 0.1f;
  float m_fAngle = 35.f; // radians after ParseOptions
  std::string m_strContrastFile;
  std::string m_strContrastName;
  bool m_bDisc = false;
  bool m_bVariant = false;
  bool m_bStraightness = false;
  int m_nLimit = 5000;
  bool m_bRandomSeed = false;
  int m_nSeedPasses = 1;
  bool m_bCrossMap = false;
  std::string m_strCrossMapFile;
  int m_nCrossMapMinimum = 5;
  std::string m_strMask;
  time_t m_startTime = 0;

  // Grid of mask 1 and the header being built
  int m_nDims[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {0.f, 0.f, 0.f};
  int m_nVoxels = 0;
  TRACK_HEADER m_header;
  nifti_1_header m_peakHeader;
  float m_fOrientation[6] = {1, 0, 0, 0, 1, 0};
  int m_nSliceOrder = 1;

  // Data
  std::vector<short> m_listMask;
  std::vector<float> m_listTrackingMask;
  std::vector<float> m_listAngleWeight;
  std::unique_ptr<short[]> m_pFlags; // 181 flags a voxel, one block
  bool m_bPerVoxelRows = true;
  std::vector<float> m_listDirections; // 181 rows of x, y, z
  std::vector<float> m_listContrast;   // 181 values a voxel
  std::vector<short> m_listCrossMap;

  long long m_nTracksWritten = 0;
  long long m_nPointsWritten = 0;
};
