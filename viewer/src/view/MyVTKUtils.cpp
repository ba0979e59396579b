/*
 * Fills actors that the caller supplies with VTK geometry, and copies, saves and loads camera
 * settings. The simple shapes connect a source to a new mapper. The contour overloads all end in
 * ContourFromMask, which turns a yes/no test per voxel into a smoothed surface; the pointer type
 * of the volume decides the test. Volumes given as T*** are compared with a threshold, while flat
 * T* volumes are matched against one label. The camera functions apply their values in the same
 * order, because some setters build on earlier ones.
 */
#include "MyVTKUtils.h"

#include <algorithm>

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkCamera.h>
#include <vtkConeSource.h>
#include <vtkContourFilter.h>
#include <vtkCubeSource.h>
#include <vtkFollower.h>
#include <vtkImageData.h>
#include <vtkImageDilateErode3D.h>
#include <vtkLineSource.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkReverseSense.h>
#include <vtkSmartPointer.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkSphereSource.h>
#include <vtkStripper.h>
#include <vtkTubeFilter.h>
#include <vtkVectorText.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{

// Mask 1 where the voxel passes, in x-fastest order, then the closed, smoothed surface around it.
// Only the box around the passing voxels is filtered (with two voxels of room for the dilation, within
// the grid): outside it the mask is 0 and has no surface, so a small region of a large grid costs what
// the same region costs on a small grid.
template <typename Passes>
bool ContourFromMask(const int* dims, const double* voxelSize, Passes passes, vtkActor* actor)
{
  // The box starts inside out, so the first passing voxel sets both ends. If none passes, hi stays
  // at -1 and the actor is left untouched.
  int lo[3] = {dims[0], dims[1], dims[2]}, hi[3] = {-1, -1, -1};
  for (int z = 0; z < dims[2]; z++)
    for (int y = 0; y < dims[1]; y++)
      for (int x = 0; x < dims[0]; x++)
        if (passes(x, y, z))
        {
          const int v[3] = {x, y, z};
          for (int k = 0; k < 3; k++)
          {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
          }
        }
  if (hi[0] < 0)
    return false;
  int size[3];
  for (int k = 0; k < 3; k++)
  {
    // Passing voxels from 10 to 20 on an axis of 256 give 8 to 22, a size of 15. At the border of
    // the grid the margin is cut short.
    lo[k] = std::max(lo[k] - 2, 0);
    hi[k] = std::min(hi[k] + 2, dims[k] - 1);
    size[k] = hi[k] - lo[k] + 1;
  }

  vtkNew<vtkImageData> image;
  image->SetDimensions(size[0], size[1], size[2]);
  image->SetSpacing(voxelSize[0], voxelSize[1], voxelSize[2]);
  // Moves the cropped image back to its place in the grid: a lower end of 8 with voxels of 0.5
  // starts at 4.0. Without it the surface would sit at the corner.
  image->SetOrigin(lo[0] * voxelSize[0], lo[1] * voxelSize[1], lo[2] * voxelSize[2]);
  image->AllocateScalars(VTK_SHORT, 1);
  short* mask = static_cast<short*>(image->GetScalarPointer());
  // The running index depends on this loop order, as vtkImageData stores x fastest. The test is
  // evaluated a second time here, so it must give the same answer for the same voxel.
  long n = 0;
  for (int z = lo[2]; z <= hi[2]; z++)
    for (int y = lo[1]; y <= hi[1]; y++)
      for (int x = lo[0]; x <= hi[0]; x++)
        mask[n++] = passes(x, y, z) ? 1 : 0;

  // Zeros next to a 1 become 1, which grows the region slightly before contouring.
  vtkNew<vtkImageDilateErode3D> dilate;
  dilate->SetInputData(image);
  dilate->SetKernelSize(2, 2, 2);
  dilate->SetDilateValue(1);
  dilate->SetErodeValue(0);

  vtkNew<vtkContourFilter> contour;
  contour->SetInputConnection(dilate->GetOutputPort());
  // With a mask of 0 and 1, the level 1 places the surface on the outermost voxels of the grown
  // region instead of halfway to their neighbours.
  contour->SetValue(0, 1);

  vtkNew<vtkReverseSense> reverse;
  reverse->SetInputConnection(contour->GetOutputPort());
  reverse->ReverseCellsOn();
  // Filters run on demand, so the point count below is only valid after this explicit update. It
  // can be 0 although voxels passed, for example when the region fills the whole grid and has no
  // boundary inside it.
  reverse->Update();
  if (reverse->GetOutput()->GetNumberOfPoints() == 0)
    return false;

  vtkNew<vtkSmoothPolyDataFilter> smooth;
  smooth->SetInputConnection(reverse->GetOutputPort());
  smooth->SetNumberOfIterations(30);

  // Normals are computed after smoothing, so that they fit the moved points, and after the
  // reversal, since they follow the order of the polygon's corners.
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(smooth->GetOutputPort());
  normals->SetFeatureAngle(90);

  vtkNew<vtkStripper> stripper;
  stripper->SetInputConnection(normals->GetOutputPort());

  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(stripper->GetOutputPort());
  // The surface still carries the mask values as scalars. With them switched off, the actor's own
  // colour is shown. The reference counts of the connections keep the pipeline alive once the
  // local handles are gone.
  mapper->ScalarVisibilityOff();
  actor->SetMapper(mapper);
  return true;
}

template <typename T>
bool ContourAtThreshold(T*** volume, const int* dims, const double* voxelSize, double threshold,
                        vtkActor* actor)
{
  return ContourFromMask(
      dims, voxelSize, [&](int x, int y, int z) { return double(volume[z][y][x]) >= threshold; }, actor);
}

template <typename T>
bool ContourOfLabel(T* volume, const int* dims, const double* voxelSize, double label, vtkActor* actor)
{
  // The slice size is a long so that the offset is not computed in int. With dims 10 x 20, voxel
  // (3, 2, 1) is at 1 * 200 + 2 * 10 + 3 = 223. The match is exact, with no tolerance.
  const long nx = dims[0], nxy = long(dims[0]) * dims[1];
  return ContourFromMask(
      dims, voxelSize, [&](int x, int y, int z) { return double(volume[z * nxy + y * nx + x]) == label; },
      actor);
}

// Widens a float voxel size to double. As a temporary it lives until the end of the full
// expression, so its array may be passed to a call but not kept.
struct VoxelSize
{
  double v[3];
  explicit VoxelSize(const float* f) : v{f[0], f[1], f[2]} {}
};

void SetMapperInput(vtkActor* actor, vtkAlgorithm* source)
{
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(source->GetOutputPort());
  actor->SetMapper(mapper);
}

} // namespace

// A follower turns to face its camera, so the text stays readable while the view rotates; without
// a camera that link is not set. A null rgb gives white. The text is kept out of picking and
// dragging.
void MyVTKUtils::BuildAnnotation(vtkFollower* follower, const char* text, double* pos, double scale,
                                 vtkCamera* camera, double* rgb)
{
  vtkNew<vtkVectorText> vectorText;
  vectorText->SetText(text);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(vectorText->GetOutputPort());
  follower->SetMapper(mapper);
  follower->SetScale(scale, scale, scale);
  follower->SetPosition(pos);
  if (rgb)
    follower->GetProperty()->SetColor(rgb);
  else
    follower->GetProperty()->SetColor(1, 1, 1);
  if (camera)
    follower->SetCamera(camera);
  follower->PickableOff();
  follower->DragableOff();
}

void MyVTKUtils::BuildSphereActor(double* centre, double radius, int thetaResolution, int phiResolution,
                                  vtkActor* actor)
{
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(centre);
  sphere->SetRadius(radius);
  sphere->SetThetaResolution(thetaResolution);
  sphere->SetPhiResolution(phiResolution);
  SetMapperInput(actor, sphere);
}

void MyVTKUtils::BuildStickActor(double* p1, double* p2, double radius, int sides, vtkActor* actor)
{
  vtkNew<vtkLineSource> line;
  line->SetPoint1(p1);
  line->SetPoint2(p2);
  vtkNew<vtkTubeFilter> tube;
  tube->SetInputConnection(line->GetOutputPort());
  tube->CappingOn();
  tube->SetRadius(radius);
  tube->SetNumberOfSides(sides);
  SetMapperInput(actor, tube);
}

void MyVTKUtils::BuildArrowActor(double* from, double* to, double tipLength, double coneAngle,
                                 double shaftRadius, int resolution, vtkActor* actor)
{
  // The unit direction from start to end. If both points coincide it stays zero, which makes the
  // base equal to the end point and the head's height 0.
  double u[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (len != 0)
    for (double& c : u)
      c /= len;
  double base[3];
  // The shaft stops where the head's length begins: from x = 0 to 10 with a tip of 3, the base is
  // at x = 7.
  for (int i = 0; i < 3; i++)
    base[i] = to[i] - tipLength * u[i];

  vtkNew<vtkLineSource> line;
  line->SetPoint1(from);
  line->SetPoint2(base);
  vtkNew<vtkTubeFilter> shaft;
  shaft->SetInputConnection(line->GetOutputPort());
  shaft->CappingOn();
  shaft->SetRadius(shaftRadius);
  shaft->SetNumberOfSides(resolution);

  double height = std::sqrt((base[0] - to[0]) * (base[0] - to[0]) + (base[1] - to[1]) * (base[1] - to[1]) +
                            (base[2] - to[2]) * (base[2] - to[2]));
  vtkNew<vtkConeSource> head;
  head->SetCenter(base);
  // The height must be set before the angle, because vtkConeSource converts the angle into a
  // radius using the height it has at that moment.
  head->SetHeight(height);
  head->SetDirection(u);
  head->SetAngle(coneAngle);
  head->SetResolution(resolution);

  vtkNew<vtkAppendPolyData> append;
  append->AddInputConnection(shaft->GetOutputPort());
  append->AddInputConnection(head->GetOutputPort());
  SetMapperInput(actor, append);
}

void MyVTKUtils::BuildBoxFrame(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax,
                               vtkActor* actor)
{
  vtkNew<vtkCubeSource> cube;
  cube->SetBounds(xmin, xmax, ymin, ymax, zmin, zmax);
  SetMapperInput(actor, cube);
  actor->GetProperty()->SetRepresentationToWireframe();
  // Full ambient and no diffuse light give the lines one even colour, whatever their position
  // relative to the lamps.
  actor->GetProperty()->SetAmbient(1);
  actor->GetProperty()->SetDiffuse(0);
}

void MyVTKUtils::BuildBoxFrame(double* bounds, vtkActor* actor)
{
  BuildBoxFrame(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5], actor);
}

// Copies values, so the two cameras stay independent. All reads come before the first write.
// Position, focal point and view-up are set before distance and roll, since SetDistance moves the
// focal point along the current view direction and SetRoll turns about it. Properties not listed
// here, such as the window centre, keep the target's own values.
void MyVTKUtils::CopyCamera(vtkCamera* from, vtkCamera* to)
{
  double position[3], focal[3], viewUp[3], clipping[2];
  from->GetPosition(position);
  from->GetFocalPoint(focal);
  from->GetViewUp(viewUp);
  from->GetClippingRange(clipping);
  double distance = from->GetDistance();
  double roll = from->GetRoll();
  int parallel = from->GetParallelProjection();
  int horizontal = from->GetUseHorizontalViewAngle();
  double viewAngle = from->GetViewAngle();
  double parallelScale = from->GetParallelScale();

  to->SetPosition(position);
  to->SetFocalPoint(focal);
  to->SetViewUp(viewUp);
  to->SetDistance(distance);
  to->SetRoll(roll);
  to->SetParallelProjection(parallel);
  to->SetUseHorizontalViewAngle(horizontal);
  to->SetViewAngle(viewAngle);
  to->SetParallelScale(parallelScale);
  to->SetClippingRange(clipping);
}

// Volumes addressed as volume[z][y][x] take a threshold: voxels at or above it are inside. False
// means that no surface was made and the actor keeps what it had.
bool MyVTKUtils::BuildContourActor(float*** volume, int* dims, float* voxelSize, double threshold,
                                   vtkActor* actor)
{
  return ContourAtThreshold(volume, dims, VoxelSize(voxelSize).v, threshold, actor);
}

bool MyVTKUtils::BuildContourActor(unsigned char*** volume, int* dims, double* voxelSize, double threshold,
                                   vtkActor* actor)
{
  return ContourAtThreshold(volume, dims, voxelSize, threshold, actor);
}

bool MyVTKUtils::BuildContourActor(unsigned char*** volume, int* dims, float* voxelSize, double threshold,
                                   vtkActor* actor)
{
  // The converted size is a double*, so this picks the double overload and does not call itself.
  // The other float variants that forward to BuildContourActor work in the same way.
  return BuildContourActor(volume, dims, VoxelSize(voxelSize).v, threshold, actor);
}

bool MyVTKUtils::BuildContourActor(int*** volume, int* dims, double* voxelSize, double threshold,
                                   vtkActor* actor)
{
  return ContourAtThreshold(volume, dims, voxelSize, threshold, actor);
}

bool MyVTKUtils::BuildContourActor(int*** volume, int* dims, float* voxelSize, double threshold,
                                   vtkActor* actor)
{
  return BuildContourActor(volume, dims, VoxelSize(voxelSize).v, threshold, actor);
}

bool MyVTKUtils::BuildContourActor(short*** volume, int* dims, double* voxelSize, double threshold,
                                   vtkActor* actor)
{
  return ContourAtThreshold(volume, dims, voxelSize, threshold, actor);
}

bool MyVTKUtils::BuildContourActor(short*** volume, int* dims, float* voxelSize, double threshold,
                                   vtkActor* actor)
{
  return BuildContourActor(volume, dims, VoxelSize(voxelSize).v, threshold, actor);
}

// A flat volume changes the meaning of the last number: only voxels equal to the label are inside,
// not those above it.
bool MyVTKUtils::BuildContourActor(float* volume, int* dims, float* voxelSize, double label, vtkActor* actor)
{
  return ContourOfLabel(volume, dims, VoxelSize(voxelSize).v, label, actor);
}

bool MyVTKUtils::BuildContourActor(unsigned char* volume, int* dims, double* voxelSize, double label,
                                   vtkActor* actor)
{
  return ContourOfLabel(volume, dims, voxelSize, label, actor);
}

bool MyVTKUtils::BuildContourActor(unsigned char* volume, int* dims, float* voxelSize, double label,
                                   vtkActor* actor)
{
  return BuildContourActor(volume, dims, VoxelSize(voxelSize).v, label, actor);
}

bool MyVTKUtils::BuildContourActor(int* volume, int* dims, double* voxelSize, double label, vtkActor* actor)
{
  return ContourOfLabel(volume, dims, voxelSize, label, actor);
}

bool MyVTKUtils::BuildContourActor(int* volume, int* dims, float* voxelSize, double label, vtkActor* actor)
{
  return BuildContourActor(volume, dims, VoxelSize(voxelSize).v, label, actor);
}

bool MyVTKUtils::BuildContourActor(short* volume, int* dims, double* voxelSize, double label, vtkActor* actor)
{
  return ContourOfLabel(volume, dims, voxelSize, label, actor);
}

bool MyVTKUtils::BuildContourActor(short* volume, int* dims, float* voxelSize, double label, vtkActor* actor)
{
  return BuildContourActor(volume, dims, VoxelSize(voxelSize).v, label, actor);
}

namespace
{

// Written to disk as raw memory, so the order and types of the fields are the file format. Eleven
// doubles make 88 bytes, the two 32-bit integers bring it to 96 without padding, and four more
// doubles to 128. Changing a field makes existing files unreadable.
struct CameraRecord
{
  double position[3], focal[3], viewUp[3], distance, roll;
  int32_t parallel, horizontal;
  double viewAngle, parallelScale, clipping[2];
};
static_assert(sizeof(CameraRecord) == 128, "the camera file is 128 bytes");

} // namespace

bool MyVTKUtils::SaveCamera(const char* path, vtkCamera* camera)
{
  CameraRecord r;
  camera->GetPosition(r.position);
  camera->GetFocalPoint(r.focal);
  camera->GetViewUp(r.viewUp);
  r.distance = camera->GetDistance();
  r.roll = camera->GetRoll();
  r.parallel = camera->GetParallelProjection();
  r.horizontal = camera->GetUseHorizontalViewAngle();
  r.viewAngle = camera->GetViewAngle();
  r.parallelScale = camera->GetParallelScale();
  camera->GetClippingRange(r.clipping);

  FILE* fp = std::fopen(path, "wb");
  if (!fp)
    return false;
  bool ok = std::fwrite(&r, sizeof(r), 1, fp) == 1;
  // The file is closed whether or not the write succeeded, since fclose stands first in the
  // condition. Its result counts too: buffered data may only reach the disk here, and fail.
  ok = std::fclose(fp) == 0 && ok;
  return ok;
}

bool MyVTKUtils::LoadCamera(const char* path, vtkCamera* camera)
{
  FILE* fp = std::fopen(path, "rb");
  if (!fp)
    return false;
  CameraRecord r;
  // The full record is read before the camera is touched, so a missing or short file leaves the
  // camera as it was. Bytes beyond the first 128 are not read.
  bool ok = std::fread(&r, sizeof(r), 1, fp) == 1;
  std::fclose(fp);
  if (!ok)
    return false;
  camera->SetPosition(r.position);
  camera->SetFocalPoint(r.focal);
  camera->SetViewUp(r.viewUp);
  camera->SetDistance(r.distance);
  camera->SetRoll(r.roll);
  camera->SetParallelProjection(r.parallel);
  camera->SetUseHorizontalViewAngle(r.horizontal);
  camera->SetViewAngle(r.viewAngle);
  camera->SetParallelScale(r.parallelScale);
  camera->SetClippingRange(r.clipping);
  return true;
}
