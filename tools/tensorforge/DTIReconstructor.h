#pragma once

#include <iostream>
#include <string>
#include <vector>

// One row of a gradient table: direction and b value.
struct GradientVec
{
  double x;
  double y;
  double z;
  double b;
};

// Diffusion-tensor fit: reads the gradient table, brings it into the image frame, builds the pseudo-inverse
// of the log-linear design once and then fits one voxel at a time without allocating.
class DTIReconstructor
{
public:
  DTIReconstructor();
  virtual ~DTIReconstructor();
  DTIReconstructor(const DTIReconstructor&) = delete;
  DTIReconstructor& operator=(const DTIReconstructor&) = delete;

  // Where the table's messages and its printed form go (standard output and error until set).
  void SetMessageStreams(std::ostream& out, std::ostream& err);

  // iop: row cosine then column cosine; each is normalised unless its length is 0.
  void SetImageOrientation(const float* iop);
  void GetImageOrientation(float* out) const;
  bool LoadImageOrientationMatrix(const char* path);

  // Reads the table file, fills the table and the counts, moves the directions into the image frame
  // (unless image_space) and builds the fit matrix.
  bool LoadGradientMatrix(const char* path, int b0_count, double bmax, bool multi_b, bool oblique, bool print,
                          bool image_space);
  // Parses lines already read (comments and trailing separators removed) into rows; b0_found receives the
  // number of b0 rows (inserted ones included). A table of too few directions is reported on err.
  static bool LoadGradientMatrix(std::vector<std::string> lines, int b0_count, bool multi_b,
                                 std::vector<GradientVec>* rows, int* b0_found, double bmax,
                                 std::ostream& err = std::cerr);
  bool InitializeWmatrix();

  // samples: one value per table row, in table order. Eigenvectors are the columns of eigenvectors3x3.
  bool Reconstruct(const short* samples, float* tensor6, float* eigenvalues3, float** eigenvectors3x3,
                   float* fa, short* b0_mean, short* dwi_mean, float* adc, float* exp);
  bool CalculateMaps(const float** tensor3x3, float* eigenvalues3, float** eigenvectors3x3, float* fa,
                     float* adc);

  int GetNumberOfB0() const { return m_nB0; }
  int GetNumberOfDirections() const { return m_nDirections; }
  int GetNumberOfRows() const { return static_cast<int>(m_listGradients.size()); }
  const std::vector<GradientVec>& GetGradientTable() const { return m_listGradients; }
  const std::vector<int>& GetWeightedFlags() const { return m_listWeighted; }
  // Pseudo-inverse of the design: 7 rows of G + 1 values; null until built.
  double** GetWmatrix() const { return m_pW; }

private:
  void ReleaseWmatrix();
  bool ReadTableLines(const char* path, std::vector<std::string>* lines) const;
  bool FinishTable(bool oblique, bool print, bool image_space);

  std::ostream* m_pOut = &std::cout;
  std::ostream* m_pErr = &std::cerr;
  std::vector<GradientVec> m_listGradients;
  double** m_pW = nullptr;
  double m_dOrientation[3][3];
  int m_nDirections = 0;
  int m_nB0 = 0;
  std::vector<int> m_listWeighted;
  std::vector<double> m_listWork;
  float** m_pTensor = nullptr;

  // Storage behind the row pointers above.
  std::vector<double> m_listWStorage;
  std::vector<double*> m_listWRows;
  // The six tensor rows of W again, column by column, for the voxel loop.
  std::vector<double> m_listWColumns;
  float m_fTensorStorage[3][3];
  float* m_pTensorRows[3];
  // Table rows split into weighted and b0 rows once, so the per-voxel loop does no flag tests.
  std::vector<int> m_listWeightedRows;
  std::vector<int> m_listB0Rows;
};
