#pragma once

#include <QList>
#include <QMutex>

class vtkScalarsToColors;

// The colour-coding state of one 3-D view and its conversion into colours: the preset table of 2240
// unit directions with the nearest-direction lookup, a reference frame whose axes feed red, green and
// blue in one of six orders, one (low, high) threshold pair per track scalar, the helix scalar, the
// RGBA colours of the grid and ODF colour codes, and the filling of a VTK colour table.
//
// All track groups of a view share it. A group writes the public colour fields and calls Build as one
// unit under GetMutex(), so that builds of groups with other settings cannot interleave.
class LookUpTable
{
public:
  enum
  {
    NumberOfPresetColors = 2240
  };

  explicit LookUpTable(int type = 0);
  virtual ~LookUpTable();

  void SetDirectionVector(int n);
  int GetDirectionVector() const { return m_nDirectionVector; }

  // Axis 1 = a, axis 2 = b (each normalised unless zero), axis 3 = axis 1 x axis 2, then
  // axis 2 = axis 3 x axis 1 so that the frame is orthogonal.
  void InitialRefVectors(const float* a, const float* b);
  void InitialRefVectors(const double* a, const double* b);
  // The red and green channel vectors of the current direction vector, and blue = r x g when b is given.
  void GetRefVectors(float* r, float* g, float* b = nullptr) const;
  void GetRefVectors(double* r, double* g, double* b = nullptr) const;

  // Empties the thresholds and restores the default frame and direction vector; keeps the scheme.
  void Reset();

  void AddScalarThreshold(double low, double high);
  bool SetScalarThreshold(int i, double low, double high);
  bool GetScalarThreshold(int i, double* lowHigh) const;
  void RemoveScalarThreshold(int i);

  // Index of the nearest preset direction (as a float) for a unit direction with x >= 0; 0 for table
  // type 1 or when no preset lies within 0.05 on every component.
  float GetScalar(const float* dir) const;

  // The helix angle of dir about axis as a fraction of pi (algorithm 0, default); algorithm 1 gives the
  // radial part of dir per distance from the axis line through centre.
  static float GetHelixScalar(const float* p, const float* dir, const float* centre, const float* axis,
                              int algorithm = 0, bool invert = false);

  // vertices: three rows of the ODF direction table; order: the channel order (0 to 5).
  void GetOdfColor(float* v, short* vertices, unsigned char* rgba, int order = 0) const;
  void GetGridColor(float* v, double dist, double factor, unsigned char* rgba) const;

  // Fills a vtkLookupTable, or under table type 3 a vtkColorTransferFunction, made and owned by the
  // caller. False when the target is missing or of the wrong kind for the table type, or when the
  // scalar index of type 3 has no threshold pair; true otherwise (types with nothing to fill included).
  bool Build(vtkScalarsToColors* table);

  QMutex* GetMutex() { return &m_mutex; }

  // The preset directions, three floats each (x >= 0 throughout).
  static const float* GetPresetColors();

  // Written directly by the view (direction scheme) and by each track group before its build.
  int m_nDirectionScheme;
  int m_nTableType;
  int m_nScalarIndex;
  double m_dBrightness;
  double m_dSolidColor[3];
  QList<double> m_listScalarSpectrum; // position, red, green, blue per stop

private:
  LookUpTable(const LookUpTable&) = delete;
  LookUpTable& operator=(const LookUpTable&) = delete;

  // Red, green and blue channel vectors of the current direction vector.
  void ChannelVectors(float* r, float* g, float* b) const;

  struct PresetIndex;
  const PresetIndex* m_pPresets; // shared, built once by the first constructor

  int m_nDirectionVector;
  float m_fRefVectors[3][3];
  QList<double> m_listScalarThresholds; // low, high per scalar

  QMutex m_mutex;
};
