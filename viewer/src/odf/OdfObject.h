#pragma once

#include "SceneObjectData.h"

#include <QVariantMap>

#include <vtkSmartPointer.h>

class OdfData;
class vtkActor;
class vtkColorTransferFunction;
class vtkImageData;
class vtkLookupTable;
class vtkPolyData;

// The scene object that shows an ODF volume as glyphs: for every chosen voxel of a slab of the track
// volume's grid, a closed surface over the 181 directions and their antipodes whose distance from the
// voxel centre follows the voxel's samples. All glyphs form one poly data drawn by one actor; every
// change of a display setting rebuilds it (before the setter returns). GUI thread only.
class OdfObject : public SceneObjectData
{
  Q_OBJECT

public:
  // odf is not owned; it is the glyph source and the first scalar source. dims and voxel size: the
  // track volume's grid, on which the glyphs are placed and the volumes are indexed.
  OdfObject(OdfData* odf, const int* dim, const float* voxelSize);
  OdfObject(OdfData* odf, const short* dim, const float* voxelSize);
  OdfObject(OdfData* odf, const int* dim, const double* voxelSize);
  OdfObject(OdfData* odf, const short* dim, const double* voxelSize);
  ~OdfObject() override;

  virtual void Initialize();

  void SetOdfData(OdfData* odf);
  void SetScalarData(OdfData* data);
  // A float volume on the object's grid that selects voxels; the threshold becomes (the automatic
  // threshold of its values, their maximum + 1). Nothing when it is the current mask.
  void SetMaskData(vtkImageData* mask);
  void SetMaskThreshold(const float* th);
  void GetMaskThreshold(float* th) const;
  void GetSlice(float* out) const;
  void GetThickness(float* out) const;
  bool IsVisible() const;
  void UpdateScalarLut();

  OdfData* GetOdfData() const { return m_pOdfData; }
  OdfData* GetScalarData() const { return m_pScalarData; }
  vtkImageData* GetMaskData() const;
  vtkActor* GetActor() const;
  // The glyph geometry of the last rebuild (362 points and 720 triangles a shown voxel), before the
  // normals filter splits points along sharp edges.
  vtkPolyData* GetPolyData() const;
  vtkLookupTable* GetDirectionLut() const;
  vtkColorTransferFunction* GetScalarLut() const;
  int GetSkip() const { return m_nSkip; }
  float GetScale() const { return m_fScale; }
  int GetColorCode() const { return m_nColorCode; }
  const QVariantMap& GetScalarSpectrum() const { return m_mapSpectrum; }
  void GetScalarThreshold(float* th) const
  {
    th[0] = m_fScalarThreshold[0];
    th[1] = m_fScalarThreshold[1];
  }
  bool GetNormalizeOdf() const { return m_bNormalize; }
  float GetSharpness() const { return m_fSharpness; }
  int GetInversion() const { return m_nInversion; }

public slots:
  void SetSlice(int plane, int nSlice);
  void SetThickness(int plane, int thickness);
  void SetVisible(bool bVisible);
  void RebuildActors();
  void SetSkip(int nSkip);
  void SetScale(float val);
  void SetColorCode(int nCode);
  void SetScalarSpectrum(const QVariantMap& map);
  void SetScalarThreshold(const float* th);
  void SetNormalizeOdf(bool val);
  void SetSharpness(float val);
  void SetInversion(int nInvert);

signals:
  void RebuildRequested();
  void ScalarDataChanged();
  void OdfDataChanged();

private:
  OdfData* m_pOdfData;
  OdfData* m_pScalarData;
  vtkSmartPointer<vtkActor> m_actor;
  vtkSmartPointer<vtkLookupTable> m_lutDirection;
  vtkSmartPointer<vtkColorTransferFunction> m_lutScalar;
  vtkSmartPointer<vtkImageData> m_mask;
  vtkSmartPointer<vtkPolyData> m_polyData;
  float m_fMaskThreshold[2] = {0.1f, 2.0f};
  int m_nSlice[3] = {0, 0, 0};
  int m_nThickness[3] = {1, 1, 1};
  int m_nSkip = 2;
  float m_fScale = 1.0f;
  int m_nColorCode = 1;
  QVariantMap m_mapSpectrum;
  float m_fScalarThreshold[2] = {0, 1};
  bool m_bNormalize = false;
  float m_fSharpness = 1.0f;
  int m_nInversion = 0;
};

// Builds the glyphs of the voxels of a slab into a new poly data (points, the mesh triangles, point
// scalars "Index" = direction row, point array "Magnitude") and gives the actor a new normals filter and
// mapper over it. slab: start and end voxel per axis (x, y, z). mask (may be null): one float per voxel,
// a voxel is shown when maskThreshold[0] <= value <= maskThreshold[1]. lowHigh: the ODF's display
// thresholds. scalars (may be null): the samples that colour each point by magnitude. signs: +1/-1 per
// axis, mirroring every glyph about its centre. decimate below 1 puts a decimation filter with that
// target reduction before the normals. A voxel whose radii are not all finite adds nothing.
void BuildODFActor(float** odf, const int (*mesh)[3], int nTriangles, const float (*vectors)[3],
                   const float* mask, const float* maskThreshold, const int* dims, const float* voxelSize,
                   int n, const int* slab, int skip, double decimate, float scale, bool normalize,
                   float sharpness, vtkActor* actor, vtkSmartPointer<vtkPolyData>& polyData,
                   const float* lowHigh, float** scalars, const int* signs);
