#pragma once

#include "FileReplacement.h"
#include "ReconUtils.h"

#include <nifti1_io.h>

#include <ctime>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CMyCmdParser;
class ImageInfoParser;
class NiftiIO;
class SliceSource;

// Reads the raw-encoding count, matrix row count and first and last row of the line for `directions` from
// folder + "DSI_matrix_pairs.txt". Without the file matrixRows becomes 0 and nothing else changes; otherwise
// the values of every line read are kept, up to the matching line (first and last clamped to 0 .. directions,
// first at most last) or the first line that is not four integers.
void get_recon_matrix_N(std::string folder, int directions, int& matrixRows, int& first, int& last);

// The ODF reconstruction tool: raw diffusion volumes in, per voxel the linear reconstruction of the ODF on N
// output directions, its peaks over the neighbour table, b0, DWI, entropy and CNR maps out. The two N-valued
// outputs are streamed slice by slice, so memory stays at one slice of all encodings plus the scalar maps.
// Run() is the whole program; the steps are public so that benchmarks can time them apart. Messages and
// progress go to the two streams given.
class LobeForge
{
public:
  // Result of a step after which the run goes on.
  static const int kContinue = -1;

  LobeForge(std::ostream& out, std::ostream& err);
  virtual ~LobeForge();
  LobeForge(const LobeForge&) = delete;
  LobeForge& operator=(const LobeForge&) = delete;

  // The whole run; returns the exit status.
  int Run(int argc, char** argv);
  // A run of a tool on these streams.
  static int Main(int argc, char** argv, std::ostream& out, std::ostream& err);
  static void ShowHelp(std::ostream& out);

  // Command line, raw data, orientation, tables, volume count, background and the image-information copy:
  // kContinue or the exit status.
  int Prepare(int argc, char** argv);
  // Creates the ODF and peak volumes and reconstructs every slice into them: kContinue or the exit status.
  int Reconstruct();
  // b0, DWI and the optional entropy and CNR maps: kContinue or the exit status.
  int WriteMaps();
  // Image-information file (analyze output only), the outputs put in place together and the closing lines:
  // the exit status.
  int Finish();

  // A gzip-compressed multi-volume input is inflated once before the slices are read: into memory when its
  // int16 data take at most this many bytes, else into a private temporary file. Negative (the default): the
  // bytes the run holds anyway for its slice buffers and scalar maps.
  void SetInflateMemoryLimit(long long bytes) { m_nInflateLimit = bytes; }
  // True after a run that inflated its input into a temporary file.
  bool UsedTemporaryFile() const { return m_bUsedTemporaryFile; }

  const std::string& GetOutputPrefix() const { return m_strPrefix; }
  const std::string& GetOutputExtension() const { return m_strExtension; }
  int GetNumberOfVoxels() const { return static_cast<int>(m_nVoxels); }
  // Index of the last extra b0 volume (the run uses E + 1 b0 volumes) and the volumes found.
  int GetLastB0Index() const { return m_nLastB0; }
  int GetNumberOfVolumesFound() const { return m_nVolumesFound; }
  float GetBackground() const { return m_fBackground; }

  // Peak flags of one ODF of n values: every direction starts flagged; each neighbour pair (a, b), in order,
  // clears b when odf[a] > odf[b] and a otherwise, so on a tie the pair's first direction loses.
  static void FindPeaks(const float* odf, int n, const short* pairs, int pairCount, short* flags);
  // Mean background level of a b0 volume from the first valley of its 50-bin histogram; 0 when there is none
  // within the lowest 20 bins.
  static float GetMeanBackground(const short* values, long count);

private:
  int ReadCommandLine(int argc, char** argv);
  int ReadRawHeader();
  int CountVolumes();
  int LoadTables();
  int ReadBackground();
  int OpenSource();
  std::string SeriesFileName(long long sequence) const;
  void ReconstructSlice(int z, short* block);
  bool WriteMap(const char* word, int datatype, const char* intentName, const void* data);
  void SetMagic(nifti_1_header* header) const;
  // Prints the message with its values and returns its exit status (kContinue for notices).
  int Report(int id, const std::vector<std::string>& values = {});
  int Report(int id, const std::string& value);

  std::ostream& m_out;
  std::ostream& m_err;
  std::unique_ptr<CMyCmdParser> m_pParser;
  std::unique_ptr<ImageInfoParser> m_pImageInfo;
  std::unique_ptr<NiftiIO> m_pRaw;
  std::unique_ptr<SliceSource> m_pSource;

  // Options
  std::string m_strProgram; // argv[0], for the built-in table folder
  std::string m_strRawArgument;
  std::string m_strRaw; // the resolved raw file
  std::string m_strPrefix;
  std::string m_strOutputType;
  std::string m_strExtension;
  std::string m_strDsiFolder;
  int m_nDirections = 0;       // R
  int m_nOutputDirections = 0; // N
  int m_nPadding = 3;
  int m_nStart = 1;
  int m_nB0Option = 0;
  float m_fSharpness = 0.0f;
  float m_fFilterPower = 1.0f;
  bool m_bEntropy = false;
  bool m_bCnr = false;
  bool m_bDsi = false;

  // Raw data
  nifti_1_header m_header;
  RawLayout m_layout = RawSeries;
  bool m_bCompressed = false;
  std::string m_strInputExtension;
  std::string m_strRawPrefix;
  std::string m_strInfoPrefix;
  int m_nDim[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {0, 0, 0};
  long long m_nSliceVoxels = 0; // S
  long long m_nVoxels = 0;      // V
  float m_fOrientation[6] = {1, 0, 0, 0, 1, 0};
  int m_nSliceOrder = 1;
  int m_nVolumesFound = 0; // C
  int m_nLastB0 = 0;       // E
  int m_nDwiFirst = 1;     // a
  int m_nDwiLast = 0;      // b
  float m_fBackground = 0.0f;
  time_t m_startTime = 0;
  long long m_nInflateLimit = -1;
  bool m_bUsedTemporaryFile = false;

  // Tables. The matrix rows are padded to m_nStride columns (zeros) so that the inner loop runs whole
  // vectors.
  int m_nStride = 0;
  std::vector<float> m_listMatrix; // R x stride
  std::vector<short> m_listPairs;  // 2 per pair
  // For each direction, its neighbours in the order of the pairs that name it (either side).
  std::vector<int> m_listNeighborStart; // N + 1
  std::vector<int> m_listNeighbors;
  std::vector<double> m_listSharpness; // w_r
  std::vector<float> m_listFilter;     // f_r
  std::vector<double> m_listDwiRoot;   // max(d, 1) ^ (1 / (b + 1 - a)) for d = 0 .. 32767

  // Whole-volume maps
  std::vector<short> m_listB0;
  std::vector<short> m_listDwi;
  std::vector<float> m_listEntropy;
  std::vector<float> m_listCnr;

  // Every output written so far, under temporary names until Finish puts them in place together.
  FileReplacementSet m_outputs;

  // Slice buffers: the raw block ((E + R) x S, block k = volume k), the output slices (N x S, voxel-major).
  std::vector<short> m_listBlock;
  std::vector<float> m_listOdfSlice;
  std::vector<short> m_listPeakSlice;
};
