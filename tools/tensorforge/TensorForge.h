#pragma once

#include "DTIReconstructor.h"

#include "ReconUtils.h"

#include <nifti1_io.h>

#include <ctime>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class FileReplacementSet;

class CMyCmdParser;
class ImageInfoParser;
class NiftiIO;

// The tensor reconstruction tool: command line, raw data, orientation and gradient table in; b0, DWI, FA,
// ADC, colour FA, EXP, tensor and eigen-system volumes out. Run() is the whole program; the steps are public
// so that benchmarks can time reading, fitting and writing apart. Messages and progress go to the two streams
// given.
class TensorForge
{
public:
  // Result of a step after which the run goes on.
  static const int kContinue = -1;

  TensorForge(std::ostream& out, std::ostream& err);
  virtual ~TensorForge();
  TensorForge(const TensorForge&) = delete;
  TensorForge& operator=(const TensorForge&) = delete;

  // The whole run; returns the exit status.
  int Run(int argc, char** argv);
  // A run of a tool on these streams.
  static int Main(int argc, char** argv, std::ostream& out, std::ostream& err);
  static void ShowHelp(std::ostream& out);

  // Command line, raw header, orientation and gradient table: kContinue or the exit status.
  int Prepare(int argc, char** argv);
  // All raw volumes into memory (averaged over the repetitions): kContinue or the exit status.
  int ReadRawData();
  // Fits every voxel.
  void Reconstruct();
  // Background threshold from the b0 mean, then masking of FA, ADC, EXP and colour.
  void MaskBackground();
  // Writes every output volume; false when any of them could not be written.
  bool WriteOutputs();
  // Image-information file (analyze output only) and the closing lines: the exit status.
  int Finish();

  const std::string& GetOutputPrefix() const { return m_strPrefix; }
  const std::string& GetOutputExtension() const { return m_strExtension; }
  int GetNumberOfVoxels() const { return static_cast<int>(m_nVoxels); }
  int GetNumberOfAverages() const { return m_nNex; }
  double GetLowerThreshold() const { return m_dLower; }
  double GetUpperThreshold() const { return m_dUpper; }
  const DTIReconstructor& GetReconstructor() const { return m_reconstructor; }

private:
  int ReadSeries();
  int ReadMultiVolume();
  std::string SeriesFileName(int number) const;
  // Writes one map into `files` (in place once they are committed); reports a failure.
  bool WriteVolume(const char* word, nifti_1_header* header, void* data, FileReplacementSet& files);
  // Prints the message and returns its exit status (kContinue for notices).
  int Report(int id, const std::string& value = std::string());

  std::ostream& m_out;
  std::ostream& m_err;

  std::unique_ptr<CMyCmdParser> m_pParser;
  std::unique_ptr<NiftiIO> m_pRaw;
  std::unique_ptr<ImageInfoParser> m_pImageInfo;
  DTIReconstructor m_reconstructor;

  // Options
  std::string m_strTable;
  std::string m_strRaw;
  std::string m_strPrefix;
  std::string m_strOutputType;
  std::string m_strExtension;
  double m_dBValue = 1000.0;
  int m_nPadding = 3;
  int m_nStart = 1;
  int m_nNexOption = 0; // 0: automatic
  bool m_bMultiB = false;

  // Raw data
  nifti_1_header m_header;
  RawLayout m_layout = RawSeries;
  std::string m_strInputExtension;
  std::string m_strRawPrefix;
  std::string m_strInfoPrefix;
  int m_nDim[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {0, 0, 0};
  long long m_nVoxels = 0;
  float m_fOrientation[6] = {1, 0, 0, 0, 1, 0};
  int m_nSliceOrder = 1;
  int m_nRows = 0;
  int m_nNex = 1;
  time_t m_startTime = 0;

  // n rows of V int16, row i the (averaged) volume of table row i.
  std::vector<short> m_listImage;

  // Results, V values each (the colour 3 bytes a voxel, the tensor and the eigenvectors element-major).
  std::vector<short> m_listB0;
  std::vector<short> m_listDwi;
  std::vector<float> m_listFA;
  std::vector<float> m_listADC;
  std::vector<float> m_listExp;
  std::vector<unsigned char> m_listColor;
  std::vector<float> m_listTensor;
  std::vector<float> m_listEigenValues[3];
  std::vector<float> m_listEigenVectors[3];

  double m_dLower = 0.0;
  double m_dUpper = 0.0;
  bool m_bWriteFailed = false;
};
