/*
 * Holds the grid, identity and name of a scene object and keeps its two labels in step with the
 * name. Each constructor copies the grid and then calls Init, which creates the label actors that
 * the destructor releases. SetName refreshes both labels and then signals, while
 * SetAnnotationScale rebuilds the 3-D text alone, since the caption's size depends only on the
 * name's length.
 */
#include "SceneObjectData.h"

#include "MyVTKUtils.h"
#include "vtkFilledCaptionActor2D.h"

#include <vtkCoordinate.h>
#include <vtkFollower.h>
#include <vtkTextProperty.h>

#include <algorithm>

namespace
{
const double kDefaultAnnotationScale = 0.75;
// Caption box per character of the name, and its height, in the caption's own units.
const double kCaptionWidthPerChar = 0.012;
const double kCaptionHeight = 0.035;
} // namespace

SceneObjectData::SceneObjectData(const int* dim, const float* voxelSize)
{
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = dim[k];
    m_fVoxelSize[k] = voxelSize[k];
  }
  Init();
}

SceneObjectData::SceneObjectData(const short* dim, const float* voxelSize)
{
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = dim[k];
    m_fVoxelSize[k] = voxelSize[k];
  }
  Init();
}

SceneObjectData::SceneObjectData(const int* dim, const double* voxelSize)
{
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = dim[k];
    m_fVoxelSize[k] = float(voxelSize[k]);
  }
  Init();
}

SceneObjectData::SceneObjectData(const short* dim, const double* voxelSize)
{
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = dim[k];
    m_fVoxelSize[k] = float(voxelSize[k]);
  }
  Init();
}

SceneObjectData::SceneObjectData(const SceneObjectData* other)
{
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = other->m_nDim[k];
    m_fVoxelSize[k] = other->m_fVoxelSize[k];
  }
  // Init zeroes the identifier, so it has to run before the identifier is copied. The name is
  // assigned directly, without SetName, so no signal is sent and the new actors carry no text yet.
  Init();
  m_nID = other->m_nID;
  m_strName = other->m_strName;
}

void SceneObjectData::Init()
{
  m_nID = 0;
  // New hands over one reference to each actor, which the destructor gives back with Delete; a
  // renderer still showing an actor holds its own reference.
  m_actorAnnotation = vtkFollower::New();
  m_actorCaption = vtkFilledCaptionActor2D::New();
  m_dAnnotationScale = kDefaultAnnotationScale;
}

SceneObjectData::~SceneObjectData()
{
  m_actorAnnotation->Delete();
  m_actorCaption->Delete();
}

void SceneObjectData::BuildAnnotationText()
{
  // The actor's present position is passed back in, so a new name or scale asks for the text where
  // it already stands.
  double position[3];
  m_actorAnnotation->GetPosition(position);
  // The text size follows the largest voxel edge: voxels of 1 x 1 x 2 mm at scale 0.75 give 1.5
  // mm.
  const double size = std::max({m_fVoxelSize[0], m_fVoxelSize[1], m_fVoxelSize[2]}) * m_dAnnotationScale;
  MyVTKUtils::BuildAnnotation(m_actorAnnotation, m_strName.toLocal8Bit().constData(), position, size,
                              nullptr);
}

void SceneObjectData::SetName(const QString& name)
{
  m_strName = name;
  BuildAnnotationText();

  m_actorCaption->SetCaption(name.toLocal8Bit().constData());
  m_actorCaption->BorderOn();
  m_actorCaption->LeaderOff();
  m_actorCaption->ThreeDimensionalLeaderOn();
  m_actorCaption->GetPositionCoordinate()->SetCoordinateSystem(VTK_VIEWPORT);
  m_actorCaption->GetPosition2Coordinate()->SetCoordinateSystem(VTK_VIEWPORT);
  // The width grows with the name: 10 characters give 0.12, an empty name 0.
  m_actorCaption->SetWidth(kCaptionWidthPerChar * name.length());
  m_actorCaption->SetHeight(kCaptionHeight);
  if (vtkTextProperty* text = m_actorCaption->GetCaptionTextProperty())
  {
    text->SetJustificationToCentered();
    text->SetVerticalJustificationToCentered();
  }
  // Sent last, so that receivers find the name, the 3-D text and the caption already updated.
  emit NameChanged(m_strName);
}

void SceneObjectData::SetAnnotationScale(double val)
{
  m_dAnnotationScale = val;
  BuildAnnotationText();
}
