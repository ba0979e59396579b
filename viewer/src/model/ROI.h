#pragma once

#include "ROIData.h"

#include <QColor>
#include <QIcon>

class vtkActor;

// The displayable region: the model plus a colour, an opacity and one VTK actor, drawn as a smooth
// surface or as voxel blocks for the voxel kinds. The geometry is built at the region's unshifted place;
// the offset only moves the actor.
class ROI : public ROIData
{
  Q_OBJECT

public:
  ROI(const int* dim, const float* voxelSize);
  ROI(const short* dim, const float* voxelSize);
  // The model copy, a new actor and random colour, blocks off, the source's opacity and its name + " dup".
  // The caller builds the copy's actor.
  explicit ROI(const ROI* other);
  ~ROI() override;

  // New actor (replacing an earlier one), blocks off, opacity 1, random colour. Does not repeat the
  // model's Initialize.
  void Initialize() override;

  void AssignColor();
  // The actor and the 3-D name text.
  void Show(bool show);
  bool IsVisible() const;

  // 10 x 10 icon of a colour (0..255 per channel): alpha 255 when opaque, else fully transparent.
  static QIcon CreateIcon(const int* rgb, bool opaque);
  // 10 x 10 opaque icon of the region's colour.
  QIcon CreateIcon() const;
  QColor GetColor() const { return QColor::fromRgbF(m_dColor[0], m_dColor[1], m_dColor[2]); }

  // Opacity, colour and position (offset x voxel size) on the actor (null: the region's own); with
  // moveAnnotation also places the name text and caption next to the region.
  void UpdateActor(vtkActor* actor = nullptr, bool moveAnnotation = false);
  // Rebuilds the geometry by kind; for the region's own actor then UpdateActor with the same flag.
  void RebuildActor(vtkActor* actor = nullptr, bool moveAnnotation = false);
  void SetRenderAsBlocks(bool blocks);
  // A label <= 0 means the segmentation's active label. Takes the label's colour, then the model's
  // SetSegmentation; the caller rebuilds the geometry.
  bool SetSegmentation(Segmentation* segmentation, int label, int plane, int slice);

  vtkActor* GetActor() const { return m_actor; }

  double m_dColor[3]; // 0..1
  double m_dOpacity;
  vtkActor* m_actor; // owned
  bool m_bRenderAsBlocks;

signals:
  void ColorChanged(QColor color);
  void RenderAsBlocksChanged(bool bBlocks);
  void ROIActorChanged();

private:
  void BuildVoxelBlocks(vtkActor* actor) const;
  void BuildDisk(vtkActor* actor) const;
};
