/*
 * Gives a region its look in the 3-D scene: one VTK actor with colour and opacity, a name text,
 * and geometry chosen by kind. RebuildActor makes the geometry at the region's unshifted place
 * and, for the region's own actor, goes on to UpdateActor, which applies colour, opacity and the
 * offset as the actor's position. A move therefore needs only UpdateActor, while a change of mask,
 * radius or normal needs RebuildActor. The model's setters do not themselves touch the actor.
 */
#include "ROI.h"

#include "MyVTKUtils.h"
#include "Segmentation.h"
#include "vtkFilledCaptionActor2D.h"

#include <QPixmap>

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkFollower.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

#include <algorithm>
#include <cstdlib>

namespace
{
const int kIconSize = 10;
const double kRandMax = 2147483647.0;

// Corner selectors of the six faces of a unit cube (as vtkCubeSource orders them: -x, +x, -y, +y, -z, +z),
// four corners each, counter-clockwise seen from outside, with the face normal.
struct CubeFace
{
  int corner[4][3];
  float normal[3];
};
const CubeFace kCubeFaces[6] = {
    {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {-1, 0, 0}},
    {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {1, 0, 0}},
    {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, -1, 0}},
    {{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {0, 1, 0}},
    {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
    {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {0, 0, 1}},
};
} // namespace

ROI::ROI(const int* dim, const float* voxelSize) : ROIData(dim, voxelSize), m_actor(nullptr)
{
  // m_actor has to be null before this call, because Initialize deletes an actor it finds.
  ROI::Initialize();
}

ROI::ROI(const short* dim, const float* voxelSize) : ROIData(dim, voxelSize), m_actor(nullptr)
{
  ROI::Initialize();
}

ROI::ROI(const ROI* other) : ROIData(other), m_actor(nullptr)
{
  ROI::Initialize();
  // Set after Initialize, which resets the opacity to 1.
  m_dOpacity = other->m_dOpacity;
  SetName(other->GetName() + " dup");
}

ROI::~ROI()
{
  // Delete drops this object's reference; VTK frees the actor once nothing else, such as a
  // renderer, holds one.
  if (m_actor)
    m_actor->Delete();
}

void ROI::Initialize()
{
  if (m_actor)
    m_actor->Delete();
  m_actor = vtkActor::New();
  m_bRenderAsBlocks = false;
  m_dOpacity = 1.0;
  AssignColor();
}

void ROI::AssignColor()
{
  // The program seeds the generator once at start-up.
  const double r1 = std::rand();
  const double r2 = std::rand();
  // r2 picks the hue and r1 a saturation from 0.5 to 1 at full brightness, so no region comes out
  // grey or dark; r1 = 0 gives saturation 0.5.
  const QColor c =
      QColor::fromHsvF(std::min(1.0, r2 / kRandMax), std::min(1.0, 0.5 + 0.5 * r1 / kRandMax), 1.0, 1.0);
  m_dColor[0] = c.redF();
  m_dColor[1] = c.greenF();
  m_dColor[2] = c.blueF();
}

void ROI::Show(bool show)
{
  m_actor->SetVisibility(show);
  m_actorAnnotation->SetVisibility(show);
}

bool ROI::IsVisible() const
{
  return m_actor->GetVisibility() != 0;
}

QIcon ROI::CreateIcon(const int* rgb, bool opaque)
{
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(QColor(rgb[0], rgb[1], rgb[2], opaque ? 255 : 0));
  return QIcon(pixmap);
}

QIcon ROI::CreateIcon() const
{
  const int rgb[3] = {int(m_dColor[0] * 255), int(m_dColor[1] * 255), int(m_dColor[2] * 255)};
  return CreateIcon(rgb, true);
}

void ROI::UpdateActor(vtkActor* actor, bool moveAnnotation)
{
  if (!actor)
    actor = m_actor;
  actor->GetProperty()->SetOpacity(m_dOpacity);
  actor->GetProperty()->SetColor(m_dColor);
  // The geometry stays unshifted, so the offset is applied here: 3 voxels of 2 mm move the actor
  // by 6.
  actor->SetPosition(m_nOffset[0] * m_fVoxelSize[0], m_nOffset[1] * m_fVoxelSize[1],
                     m_nOffset[2] * m_fVoxelSize[2]);
  if (!moveAnnotation)
    return;

  // Half a voxel leads from the voxel's corner to its middle.
  double c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = (m_nCenter[k] + m_nOffset[k] + 0.5) * m_fVoxelSize[k];
  m_actorCaption->SetAttachmentPoint(c);
  // Lift the name off the region's surface, toward the viewer.
  if (vtkCamera* camera = m_actorAnnotation->GetCamera())
  {
    double eye[3];
    camera->GetPosition(eye);
    for (int k = 0; k < 3; ++k)
    {
      const double shift = m_fVoxelSize[k] + m_dRadiusInMM;
      // Each axis moves toward the camera by one voxel plus the radius: with voxel size 2, radius
      // 5 and centre 50, an eye at 100 gives 57 and an eye at 0 gives 43.
      c[k] += eye[k] > c[k] ? shift : -shift;
    }
  }
  m_actorAnnotation->SetPosition(c);
}

void ROI::RebuildActor(vtkActor* actor, bool moveAnnotation)
{
  vtkActor* target = actor ? actor : m_actor;
  switch (m_nType)
  {
  case ROITypeFromImage:
  case ROITypeHandDraw:
  case ROITypeFromSegmentation:
  case ROITypeFromGrid:
    // An actor without a mapper draws nothing, which is how an emptied region disappears.
    if (m_nVoxelCount < 1)
      target->SetMapper(nullptr);
    else if (m_bRenderAsBlocks)
      BuildVoxelBlocks(target);
    else if (!MyVTKUtils::BuildContourActor(m_fMask, m_nDim, m_fVoxelSize, 1.0, target))
      target->SetMapper(nullptr); // no marked voxel after all: show nothing rather than the old surface
    break;
  case ROITypeSphere:
    MyVTKUtils::BuildSphereActor(m_dCenterInMM, m_dRadiusInMM, 16, 12, target);
    break;
  case ROITypeDisk:
    BuildDisk(target);
    break;
  default:
    break;
  }
  // Another actor gets geometry only; its colour and position need a separate UpdateActor call.
  if (target == m_actor)
    UpdateActor(nullptr, moveAnnotation);
}

// One closed box per marked voxel, in mask coordinates, as one poly data.
void ROI::BuildVoxelBlocks(vtkActor* actor) const
{
  // Counted from the mask, not taken from m_nVoxelCount, because the arrays are sized once from
  // it: 10 marked voxels need 240 points and 60 quads. Corners are not shared, since each face
  // carries its own normal.
  long long marked = 0;
  for (long long i = 0; i < GetVoxelCountOfGrid(); ++i)
    if (GetMaskData()[i] > 0)
      marked++;

  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(vtkIdType(marked * 24));
  vtkNew<vtkFloatArray> normals;
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(vtkIdType(marked * 24));
  vtkNew<vtkCellArray> polys;
  polys->AllocateExact(vtkIdType(marked * 6), vtkIdType(marked * 24));

  const float* vs = m_fVoxelSize;
  vtkIdType next = 0;
  for (int z = 0; z < m_nDim[2]; ++z)
    for (int y = 0; y < m_nDim[1]; ++y)
      for (int x = 0; x < m_nDim[0]; ++x)
      {
        // Must be the same test as in the count above, or next would run past the allocated
        // points.
        if (!(m_fMask[z][y][x] > 0))
          continue;
        const int base[3] = {x, y, z};
        for (const CubeFace& face : kCubeFaces)
        {
          vtkIdType ids[4];
          for (int j = 0; j < 4; ++j)
          {
            float p[3];
            for (int k = 0; k < 3; ++k)
              p[k] = (base[k] + face.corner[j][k]) * vs[k];
            points->SetPoint(next, p[0], p[1], p[2]);
            normals->SetTypedTuple(next, face.normal);
            ids[j] = next++;
          }
          polys->InsertNextCell(4, ids);
        }
      }

  vtkNew<vtkPolyData> blocks;
  blocks->SetPoints(points);
  blocks->SetPolys(polys);
  blocks->GetPointData()->SetNormals(normals);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(blocks);
  actor->SetMapper(mapper);
}

// A flat cylinder with an arrow along the normal.
void ROI::BuildDisk(vtkActor* actor) const
{
  const double s = std::min({m_fVoxelSize[0], m_fVoxelSize[1], m_fVoxelSize[2]});
  // With radius 4 and smallest voxel size 2, g is 4, the arrow is h = 12 long, and the disk is 0.1
  // thick for a unit normal.
  const double g = 0.5 * m_dRadius * s;
  const double h = 3 * g;
  double c[3], p1[3], p2[3], tip[3];
  for (int k = 0; k < 3; ++k)
  {
    c[k] = m_dCenterInMM[k];
    p1[k] = c[k] + 0.025 * s * m_dNormal[k];
    p2[k] = c[k] - 0.025 * s * m_dNormal[k];
    tip[k] = c[k] + h * m_dNormal[k];
  }
  vtkNew<vtkActor> disk;
  MyVTKUtils::BuildStickActor(p1, p2, m_dRadiusInMM, 24, disk);
  vtkNew<vtkActor> arrow;
  MyVTKUtils::BuildArrowActor(c, tip, h / 3.5, 18.0, g / 10, 24, arrow);

  vtkNew<vtkAppendPolyData> append;
  // The two actors are temporary; the appended connections keep their data pipelines alive after
  // both are gone.
  append->AddInputConnection(disk->GetMapper()->GetInputConnection(0, 0));
  append->AddInputConnection(arrow->GetMapper()->GetInputConnection(0, 0));
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(append->GetOutputPort());
  actor->SetMapper(mapper);
}

void ROI::SetRenderAsBlocks(bool blocks)
{
  // An unchanged setting causes no rebuild and no signal.
  if (m_bRenderAsBlocks == blocks)
    return;
  m_bRenderAsBlocks = blocks;
  RebuildActor(nullptr, true);
  emit RenderAsBlocksChanged(blocks);
}

bool ROI::SetSegmentation(Segmentation* segmentation, int label, int plane, int slice)
{
  if (segmentation)
  {
    const QColor colour = segmentation->GetLabelColor(label <= 0 ? segmentation->GetActiveLabelId() : label);
    m_dColor[0] = colour.redF();
    m_dColor[1] = colour.greenF();
    m_dColor[2] = colour.blueF();
    UpdateActor(nullptr, false);
    emit ColorChanged(QColor::fromRgbF(m_dColor[0], m_dColor[1], m_dColor[2], 1.0));
  }
  return ROIData::SetSegmentation(segmentation, label, plane, slice);
}
