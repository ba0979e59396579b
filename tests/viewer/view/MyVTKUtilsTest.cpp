/*
 * Checks the MyVTKUtils helpers that build actors, copy and store cameras and contour voxel
 * volumes. No window is opened: a test lets a helper fill an actor, then Geometry() runs the
 * pipeline behind its mapper and the resulting points and bounds are compared. Where the build
 * itself matters, Producer() walks the pipeline upstream from the mapper to the sources. Volumes
 * come in two shapes, flat arrays matched by equality and [z][y][x] pointer tables tested against
 * a threshold, and Volume3 supplies the second.
 */
#include "MyVTKUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkAlgorithmOutput.h>
#include <vtkAppendPolyData.h>
#include <vtkCamera.h>
#include <vtkConeSource.h>
#include <vtkFollower.h>
#include <vtkLineSource.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkTubeFilter.h>
#include <vtkVectorText.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace
{

// Returns the polygon data the mapper would draw. Update() is needed first, because VTK pipelines
// run on demand and the data would otherwise be empty or stale. The result is null without a
// mapper or for other data, and it belongs to the pipeline, so it must not be used once the actor
// is gone.
vtkPolyData* Geometry(vtkActor* actor)
{
  vtkMapper* mapper = actor->GetMapper();
  if (!mapper)
    return nullptr;
  mapper->Update();
  return vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0));
}

// Takes bounds in VTK's order, xmin, xmax, ymin, ymax, zmin, zmax, and expects six values. The
// fatal check for null ends only this helper; the calling test runs on.
void ExpectBounds(vtkPolyData* data, const std::vector<double>& expected, double tolerance)
{
  ASSERT_NE(data, nullptr);
  double b[6];
  data->GetBounds(b);
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(b[i], expected[i], tolerance) << "bound " << i;
}

// Goes one step upstream: the algorithm that feeds the given input, or null if nothing is
// connected. The index picks among several connections on one port, as an append filter has.
template <typename T> vtkAlgorithm* Producer(T* algorithm, int port, int index = 0)
{
  vtkAlgorithmOutput* out = algorithm->GetInputConnection(port, index);
  return out ? out->GetProducer() : nullptr;
}

// A [z][y][x] volume over one flat buffer.
template <typename T> struct Volume3
{
  // x runs fastest in the buffer, the layout the flat overloads are given too. The two tables
  // below hold addresses into these vectors, so resizing one of them after construction would
  // leave the tables pointing at freed memory.
  std::vector<T> data;
  std::vector<T*> rows;
  std::vector<T**> slices;
  // The size_t casts come first so that the products are computed in size_t and not in int. In a 6
  // x 5 x 4 volume, voxel [2][1][3] is in row 2 * 5 + 1 = 11 and at offset 11 * 6 + 3 = 69.
  Volume3(int nx, int ny, int nz) : data(size_t(nx) * ny * nz, T(0)), rows(size_t(ny) * nz), slices(nz)
  {
    for (int z = 0; z < nz; z++)
    {
      for (int y = 0; y < ny; y++)
        rows[size_t(z) * ny + y] = data.data() + (size_t(z) * ny + y) * nx;
      slices[z] = rows.data() + size_t(z) * ny;
    }
  }
  T*** get() { return slices.data(); }
};

} // namespace

TEST(MyVTKUtils, SphereAndStickHaveTheirExtent)
{
  double centre[3] = {1, 2, 3};
  vtkNew<vtkActor> sphere;
  MyVTKUtils::BuildSphereActor(centre, 2.0, 16, 12, sphere);
  vtkPolyData* s = Geometry(sphere);
  // Poles exact; the eleven latitude steps miss the equator slightly.
  ExpectBounds(s, {-1, 3, 0, 4, 1, 5}, 0.03);
  EXPECT_NEAR(s->GetBounds()[4], 1, 1e-6);
  EXPECT_NEAR(s->GetBounds()[5], 5, 1e-6);
  // Each of the 10 rings between the poles has 16 points and each pole is one point: 162 in all.
  EXPECT_EQ(s->GetNumberOfPoints(), 16 * (12 - 2) + 2);

  double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 10};
  vtkNew<vtkActor> stick;
  MyVTKUtils::BuildStickActor(p1, p2, 0.5, 8, stick);
  vtkPolyData* t = Geometry(stick);
  ExpectBounds(t, {-0.5, 0.5, -0.5, 0.5, 0, 10}, 1e-6);
  EXPECT_EQ(t->GetNumberOfStrips(), 8 + 2) << "one strip per side and two capped ends";
}

TEST(MyVTKUtils, ArrowIsAShaftToTheTipBaseAndAConeHalfOverlappingIt)
{
  double from[3] = {0, 0, 0}, to[3] = {10, 0, 0};
  vtkNew<vtkActor> arrow;
  // The tip is 2 long, so the shaft ends at 10 - 2 = 8. The cone is centred there and covers 7 to
  // 9, which is why the arrow's bounds end at 9 and not at the given end point 10.
  MyVTKUtils::BuildArrowActor(from, to, 2.0, 20.0, 0.1, 12, arrow);
  ExpectBounds(Geometry(arrow), {0, 9, -0.73, 0.73, -0.73, 0.73}, 0.01); // cone radius 2 tan 20 deg

  // The casts double as checks of the pipeline: the mapper is fed by an append filter whose first
  // connection is the tube and whose second is the cone. The null checks are fatal because the
  // lines after them use the pointers.
  auto* append = vtkAppendPolyData::SafeDownCast(Producer(arrow->GetMapper(), 0));
  ASSERT_NE(append, nullptr);
  auto* tube = vtkTubeFilter::SafeDownCast(Producer(append, 0, 0));
  auto* cone = vtkConeSource::SafeDownCast(Producer(append, 0, 1));
  ASSERT_NE(tube, nullptr);
  ASSERT_NE(cone, nullptr);
  auto* line = vtkLineSource::SafeDownCast(Producer(tube, 0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetPoint1()[0], 0);
  EXPECT_EQ(line->GetPoint2()[0], 8);
  EXPECT_TRUE(tube->GetCapping());
  EXPECT_EQ(tube->GetNumberOfSides(), 12);
  EXPECT_DOUBLE_EQ(tube->GetRadius(), 0.1);
  EXPECT_EQ(cone->GetCenter()[0], 8);
  EXPECT_EQ(cone->GetHeight(), 2);
  EXPECT_EQ(cone->GetDirection()[0], 1);
  EXPECT_EQ(cone->GetResolution(), 12);
  cone->Update();
  double b[6];
  cone->GetOutput()->GetBounds(b);
  EXPECT_NEAR(b[1], 9, 1e-6) << "apex half a tip length before the end";
}

TEST(MyVTKUtils, BoxFrameIsAFlatWireframe)
{
  double bounds[6] = {-1, 2, 0, 5, 3, 4};
  vtkNew<vtkActor> box;
  MyVTKUtils::BuildBoxFrame(bounds, box);
  vtkPolyData* data = Geometry(box);
  ExpectBounds(data, {-1, 2, 0, 5, 3, 4}, 0);
  // Six faces with four corners each; the corners are not shared between faces, otherwise there
  // would be 8.
  EXPECT_EQ(data->GetNumberOfPoints(), 24);
  EXPECT_EQ(box->GetProperty()->GetRepresentation(), VTK_WIREFRAME);
  // Full ambient and no diffuse light give the lines the same colour whatever the direction of the
  // light.
  EXPECT_EQ(box->GetProperty()->GetAmbient(), 1);
  EXPECT_EQ(box->GetProperty()->GetDiffuse(), 0);
}

TEST(MyVTKUtils, AnnotationIsAWhiteUnpickableVectorText)
{
  double pos[3] = {4, 5, 6};
  vtkNew<vtkCamera> camera;
  vtkNew<vtkFollower> label;
  MyVTKUtils::BuildAnnotation(label, "ROI 1", pos, 0.75, camera);
  auto* text = vtkVectorText::SafeDownCast(Producer(label->GetMapper(), 0));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->GetText(), "ROI 1");
  // The getters return pointers to arrays inside the actor, so the values are copied into vectors
  // to be compared as a whole.
  EXPECT_EQ(std::vector<double>(label->GetScale(), label->GetScale() + 3),
            (std::vector<double>{0.75, 0.75, 0.75}));
  EXPECT_EQ(std::vector<double>(label->GetPosition(), label->GetPosition() + 3),
            (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(std::vector<double>(label->GetProperty()->GetColor(), label->GetProperty()->GetColor() + 3),
            (std::vector<double>{1, 1, 1}));
  EXPECT_FALSE(label->GetPickable());
  EXPECT_FALSE(label->GetDragable());
  EXPECT_EQ(label->GetCamera(), camera.GetPointer());

  // An explicit colour replaces the default white. Green tells the two apart, as it is 1 in white
  // and 0 in red. A null camera is accepted and leaves the follower without one.
  double red[3] = {1, 0, 0};
  vtkNew<vtkFollower> coloured;
  MyVTKUtils::BuildAnnotation(coloured, "A", pos, 1, nullptr, red);
  EXPECT_EQ(coloured->GetProperty()->GetColor()[1], 0);
  EXPECT_EQ(coloured->GetCamera(), nullptr);
}

TEST(MyVTKUtils, CopyCameraTakesEveryViewSettingAndTheClippingRangeLast)
{
  // None of these values is the default of a new vtkCamera, so a setting that CopyCamera leaves
  // out shows up as a difference. Give any setting added here a value that differs from the
  // default as well.
  vtkNew<vtkCamera> from;
  from->SetPosition(10, 20, 30);
  from->SetFocalPoint(1, 2, 3);
  from->SetViewUp(0, 0, 1);
  from->SetParallelProjection(1);
  from->SetUseHorizontalViewAngle(1);
  from->SetViewAngle(20);
  from->SetParallelScale(7);
  from->SetClippingRange(1.5, 400);

  vtkNew<vtkCamera> to;
  to->SetClippingRange(0.1, 5);
  MyVTKUtils::CopyCamera(from, to);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_NEAR(to->GetPosition()[i], from->GetPosition()[i], 1e-9);
    EXPECT_NEAR(to->GetFocalPoint()[i], from->GetFocalPoint()[i], 1e-9);
    EXPECT_NEAR(to->GetViewUp()[i], from->GetViewUp()[i], 1e-9);
  }
  EXPECT_NEAR(to->GetRoll(), from->GetRoll(), 1e-9);
  EXPECT_EQ(to->GetParallelProjection(), 1);
  EXPECT_EQ(to->GetUseHorizontalViewAngle(), 1);
  EXPECT_EQ(to->GetViewAngle(), 20);
  EXPECT_EQ(to->GetParallelScale(), 7);
  EXPECT_EQ(to->GetClippingRange()[0], 1.5);
  EXPECT_EQ(to->GetClippingRange()[1], 400);
}

TEST(MyVTKUtils, CameraFileRoundTripsAndRejectsAShortFile)
{
  TempDir dir;
  std::string path = dir.File("view.cam");
  vtkNew<vtkCamera> camera;
  camera->SetPosition(3, -4, 12);
  camera->SetFocalPoint(0, 1, 0);
  camera->SetViewAngle(35);
  camera->SetParallelScale(2.5);
  camera->SetClippingRange(2, 80);
  ASSERT_TRUE(MyVTKUtils::SaveCamera(path.c_str(), camera));
  // Opened at its end, the stream's position is the file size. Pinning it to 128 bytes makes a
  // change of the file layout fail here, even if saving and loading still agree with each other.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(in.tellg(), 128);

  vtkNew<vtkCamera> loaded;
  ASSERT_TRUE(MyVTKUtils::LoadCamera(path.c_str(), loaded));
  for (int i = 0; i < 3; i++)
  {
    EXPECT_NEAR(loaded->GetPosition()[i], camera->GetPosition()[i], 1e-9);
    EXPECT_NEAR(loaded->GetFocalPoint()[i], camera->GetFocalPoint()[i], 1e-9);
  }
  EXPECT_EQ(loaded->GetViewAngle(), 35);
  EXPECT_EQ(loaded->GetParallelScale(), 2.5);
  EXPECT_EQ(loaded->GetClippingRange()[1], 80);

  // With 100 bytes the file is shorter than the 128 of a complete one. The inner block closes the
  // stream, so that the bytes are on disk before the file is loaded.
  std::string shortPath = dir.File("short.cam");
  {
    std::ofstream out(shortPath, std::ios::binary);
    out << std::string(100, '\0');
  }
  vtkNew<vtkCamera> untouched;
  // The angle is a marker: if a failed load had written to the camera, 42 would be gone.
  untouched->SetViewAngle(42);
  EXPECT_FALSE(MyVTKUtils::LoadCamera(shortPath.c_str(), untouched));
  EXPECT_EQ(untouched->GetViewAngle(), 42);
  EXPECT_FALSE(MyVTKUtils::LoadCamera(dir.File("missing.cam").c_str(), untouched));
  EXPECT_FALSE(MyVTKUtils::SaveCamera(dir.File("no/such/folder.cam").c_str(), camera));
}

TEST(MyVTKUtils, ContourOfThresholdedVoxelsLiesInTheGridSpace)
{
  int dims[3] = {6, 5, 4};
  float voxel[3] = {2, 2, 3};
  vtkNew<vtkActor> actor;
  Volume3<float> empty(6, 5, 4);
  // With no voxel at the threshold there is nothing to contour; the call returns false and sets no
  // mapper on the actor.
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(empty.get(), dims, voxel, 0.5, actor));
  EXPECT_EQ(actor->GetMapper(), nullptr) << "actor left untouched";

  Volume3<float> one(6, 5, 4);
  one.get()[2][1][3] = 0.5f; // exactly at the threshold passes
  ASSERT_TRUE(MyVTKUtils::BuildContourActor(one.get(), dims, voxel, 0.5, actor));
  vtkPolyData* surface = Geometry(actor);
  ASSERT_NE(surface, nullptr);
  EXPECT_GT(surface->GetNumberOfPoints(), 0);
  // With scalar colouring off, the surface takes the colour of the actor's property instead of one
  // looked up from voxel values.
  EXPECT_FALSE(actor->GetMapper()->GetScalarVisibility());
  // Around voxel (3, 1, 2) of size 2 x 2 x 3, inside the dilated 2 x 2 x 2 block.
  double b[6];
  surface->GetBounds(b);
  // The limits are grid indices times the voxel size: x from 3 * 2 = 6 to 5 * 2 = 10, y from 2 to
  // 6, z from 2 * 3 = 6 to 4 * 3 = 12. The last two checks rule out a surface shrunk to a point
  // inside them.
  EXPECT_GE(b[0], 3 * 2 - 1e-6);
  EXPECT_LE(b[1], 5 * 2 + 1e-6);
  EXPECT_GE(b[2], 1 * 2 - 1e-6);
  EXPECT_LE(b[3], 3 * 2 + 1e-6);
  EXPECT_GE(b[4], 2 * 3 - 1e-6);
  EXPECT_LE(b[5], 4 * 3 + 1e-6);
  EXPECT_GT(b[1] - b[0], 0.5);
  EXPECT_GT(b[5] - b[4], 0.5);

  // Just under the threshold the only set voxel drops out and the volume counts as empty. A new
  // actor is used because the first one already has a mapper.
  one.get()[2][1][3] = 0.49f;
  vtkNew<vtkActor> below;
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(one.get(), dims, voxel, 0.5, below));
}

// The same voxels give the same surface whatever the grid around them: a region is contoured in its
// own box of the grid, placed where it lies.
TEST(MyVTKUtils, AContourDoesNotDependOnTheGridAroundIt)
{
  float voxel[3] = {2, 2, 3};
  // Sets the same block of 4 x 2 x 3 voxels with its low corner at (at, at, at) in a cubic grid,
  // fills in the bounds of its surface and returns the number of points. The block must fit, so at
  // + 4 may not exceed size.
  auto surfaceOf = [&](int size, int at, double* bounds)
  {
    int dims[3] = {size, size, size};
    Volume3<float> volume(size, size, size);
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
          volume.get()[at + z][at + y][at + x] = 1;
    vtkNew<vtkActor> actor;
    EXPECT_TRUE(MyVTKUtils::BuildContourActor(volume.get(), dims, voxel, 0.5, actor));
    vtkPolyData* surface = Geometry(actor);
    surface->GetBounds(bounds);
    return surface->GetNumberOfPoints();
  };
  double tight[6], large[6], far[6];
  const vtkIdType points = surfaceOf(8, 1, tight);
  EXPECT_EQ(surfaceOf(40, 1, large), points);
  EXPECT_EQ(surfaceOf(40, 30, far), points);
  // The block moves from index 1 to index 30, that is 29 voxels along each axis: 58, 58 and 87 in
  // grid space. In the loop i / 2 turns a bound's index into its axis, so bounds 2 and 3 use the y
  // shift.
  const double shift[3] = {29.0 * voxel[0], 29.0 * voxel[1], 29.0 * voxel[2]};
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_NEAR(large[i], tight[i], 1e-4) << i;
    EXPECT_NEAR(far[i], tight[i] + shift[i / 2], 1e-4) << i;
  }
}

TEST(MyVTKUtils, ContourOverloadsTestTheirVoxels)
{
  int dims[3] = {4, 4, 4};
  double dv[3] = {1, 1, 1};
  float fv[3] = {1, 1, 1};
  // x + nx * (y + ny * z) gives 1 + 4 * (2 + 4) = 25, the same voxel that the pointer volumes
  // further down address as [1][2][1].
  const int at = 1 + 4 * (2 + 4 * 1); // voxel (1, 2, 1)

  // Flat volumes match the label exactly.
  std::vector<float> labels(64, 0.0f);
  // Only a hair above the label, which a threshold would let through; the flat overload has to
  // refuse it.
  labels[at] = 2.0001f;
  vtkNew<vtkActor> a;
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(labels.data(), dims, fv, 2.0, a));
  labels[at] = 2.0f;
  EXPECT_TRUE(MyVTKUtils::BuildContourActor(labels.data(), dims, fv, 2.0, a));
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(labels.data(), dims, fv, 3.0, a)) << "equality, not threshold";

  std::vector<unsigned char> u8(64, 0);
  std::vector<short> s16(64, 0);
  std::vector<int> s32(64, 0);
  u8[at] = 7;
  s16[at] = 7;
  s32[at] = 7;
  struct Case
  {
    const char* name;
    // One signature for all the overloads, so that they fit in a table. Lambdas without captures
    // convert to this pointer type. Each one casts the volume back to its voxel type, which must
    // be that of the vector in the same entry, and passes on the voxel size its overload takes.
    bool (*build)(void*, int*, double*, float*, double, vtkActor*);
    void* volume;
  };
  Case flat[] = {
      {"uchar double",
       [](void* v, int* d, double* dv, float*, double l, vtkActor* a)
       { return MyVTKUtils::BuildContourActor(static_cast<unsigned char*>(v), d, dv, l, a); },
       u8.data()},
      {"uchar float",
       [](void* v, int* d, double*, float* fv, double l, vtkActor* a)
       { return MyVTKUtils::BuildContourActor(static_cast<unsigned char*>(v), d, fv, l, a); },
       u8.data()},
      {"short double",
       [](void* v, int* d, double* dv, float*, double l, vtkActor* a)
       { return MyVTKUtils::BuildContourActor(static_cast<short*>(v), d, dv, l, a); },
       s16.data()},
      {"short float",
       [](void* v, int* d, double*, float* fv, double l, vtkActor* a)
       { return MyVTKUtils::BuildContourActor(static_cast<short*>(v), d, fv, l, a); },
       s16.data()},
      {"int double",
       [](void* v, int* d, double* dv, float*, double l, vtkActor* a)
       { return MyVTKUtils::BuildContourActor(static_cast<int*>(v), d, dv, l, a); },
       s32.data()},
      {"int float",
       [](void* v, int* d, double*, float* fv, double l, vtkActor* a)
       { return MyVTKUtils::BuildContourActor(static_cast<int*>(v), d, fv, l, a); },
       s32.data()},
  };
  for (const Case& c : flat)
  {
    vtkNew<vtkActor> actor;
    EXPECT_TRUE(c.build(c.volume, dims, dv, fv, 7, actor)) << c.name;
    // 7 is above 6, so a threshold test would build a surface here; false shows that labels are
    // compared for equality.
    EXPECT_FALSE(c.build(c.volume, dims, dv, fv, 6, actor)) << c.name;
  }

  Volume3<unsigned char> v8(4, 4, 4);
  Volume3<short> v16(4, 4, 4);
  Volume3<int> v32(4, 4, 4);
  v8.get()[1][2][1] = 7;
  v16.get()[1][2][1] = 7;
  v32.get()[1][2][1] = 7;
  vtkNew<vtkActor> actor;
  EXPECT_TRUE(MyVTKUtils::BuildContourActor(v8.get(), dims, dv, 6, actor)) << "threshold, not equality";
  // The highest voxel is 7, so a threshold of 8 leaves nothing. The calls for each voxel type are
  // split between the double and float voxel sizes, so that both kinds of overload are used.
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(v8.get(), dims, fv, 8, actor));
  EXPECT_TRUE(MyVTKUtils::BuildContourActor(v16.get(), dims, dv, 7, actor));
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(v16.get(), dims, fv, 8, actor));
  EXPECT_TRUE(MyVTKUtils::BuildContourActor(v32.get(), dims, fv, 7, actor));
  EXPECT_FALSE(MyVTKUtils::BuildContourActor(v32.get(), dims, dv, 8, actor));

  // The voxel size scales the surface.
  double big[3] = {3, 3, 3};
  vtkNew<vtkActor> small, large;
  ASSERT_TRUE(MyVTKUtils::BuildContourActor(v16.get(), dims, dv, 7, small));
  ASSERT_TRUE(MyVTKUtils::BuildContourActor(v16.get(), dims, big, 7, large));
  double bs[6], bl[6];
  Geometry(small)->GetBounds(bs);
  Geometry(large)->GetBounds(bl);
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(bl[i], 3 * bs[i], 1e-4) << i;
}
