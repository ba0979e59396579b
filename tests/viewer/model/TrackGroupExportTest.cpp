/*
 * Runs a track group's exports and reads the written files back, comparing them with numbers
 * worked out apart from the exporter. A test first calls Load, which passes small synthetic tracks
 * through a track file into the document and makes a group over them. The VTK and STL tests then
 * call Build, because those exports take their geometry from the actors, while the volume and
 * scatter exports work from the tracks alone. Failures are provoked by a missing folder, by a
 * folder standing at the output's name, or by a limit on file size. The scatter tests add a second
 * group that supplies the reference ROI.
 */
#include "ExportFixture.h"

#include "CutWrite.h"
#include "MyMath.h"
#include "NiftiIO.h"
#include "CrossingFamilies.h"
#include "ROIData.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkScalarsToColors.h>
#include <vtkSmartPointer.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The group is built on the document's track array, so it is declared last: members are destroyed
// in reverse order, and the group goes before the view and the document it was given.
class TrackGroupExportTest : public ::testing::Test
{
protected:
  // Drops the stored window and level, so that a value left in the settings by an earlier run
  // cannot influence a test.
  void SetUp() override { QSettings().remove("Image/WindowLevel"); }

  // Loads the tracks on an LPS grid of n^3 voxels of the given size and makes a group over all of them.
  void Load(const std::vector<FixtureTrack>& tracks, int n, float voxelSize, int scalars = 0)
  {
    const TRACK_HEADER h = MakeTrackHeader(n, n, n, voxelSize, voxelSize, voxelSize, scalars, 0);
    // ASSERT macros return from the function they stand in, which is why this helper and Build
    // return void instead of handing back the group.
    ASSERT_EQ(LoadTracks(doc, dir.File("in.trk"), h, tracks), 0);
    int dim[3] = {doc.m_nDim[0], doc.m_nDim[1], doc.m_nDim[2]};
    group.reset(new TrackGroup(doc.m_tracks, long(doc.m_nNumberOfTracks), dim, doc.m_fVoxelSize, -1, 0));
  }

  // The actors have to exist when the call returns, since the list is checked at once. Call it
  // again after changing the shading mode, because actors already built keep the old geometry.
  void Build()
  {
    group->StartUpdateActors(&view, true);
    ASSERT_FALSE(group->GetTrackActors().isEmpty());
  }

  TempDir dir;
  TrackDoc doc;
  ExportView view;
  std::unique_ptr<TrackGroup> group;
};

vtkSmartPointer<vtkPolyData> ReadVtk(const std::string& path)
{
  // The shallow copy shares the point and cell arrays but has no tie to the reader, which is
  // released on return.
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->ShallowCopy(reader->GetOutput());
  return data;
}

// Used as the voxel-to-world matrix it leaves voxel coordinates as they are, so with 2 mm voxels
// the point (10, 20, 30) mm is written as (5, 10, 15).
const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The fixed y and z come before the x values. AlongX(20, 30, 10, 2, 3) gives the points x = 10,
// 12, 14 at y = 20, z = 30, and a negative step runs the track backwards.
FixtureTrack AlongX(float y, float z, float from, float step, int count)
{
  const float start[3] = {from, y, z}, delta[3] = {step, 0, 0};
  return StraightTrack(start, delta, count);
}
// Out along x and back again inside the same row of voxels, so that its voxel list holds each voxel twice.
FixtureTrack UTurn()
{
  FixtureTrack t;
  // With 2 mm voxels, y = 10.4 and 11.6 both fall in voxel 5, and z = 3.1 and 3.3 both in voxel 1.
  // The step of 1.7 mm is shorter than a voxel, so neither leg skips one of the x voxels 0 to 6.
  for (int i = 0; i < 8; ++i)
    t.points.insert(t.points.end(), {1.3f + 1.7f * float(i), 10.4f, 3.1f});
  for (int i = 7; i >= 0; --i)
    t.points.insert(t.points.end(), {1.1f + 1.7f * float(i), 11.6f, 3.3f});
  return t;
}
} // namespace

// Build is left out on purpose. Without actors there is no geometry to write, so the export must
// return false before it creates a file, and the document's forwarder must pass that failure on.
TEST_F(TrackGroupExportTest, GeometryExportsNeedBuiltActors)
{
  Load({AlongX(20, 30, 10, 2, 3)}, 20, 2);
  EXPECT_FALSE(group->SaveAsVTK(dir.File("g.vtk").c_str(), kIdentity, "LPS"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.File("g.vtk"))));
  EXPECT_FALSE(doc.SaveTrackGroupAsVTK(group.get(), dir.File("g.vtk").c_str()));
}

TEST_F(TrackGroupExportTest, SaveAsVTKWritesRasMillimetresInTheLegacy42Layout)
{
  Load({AlongX(20, 30, 10, 2, 3)}, 20, 2);
  Build();
  struct Case
  {
    const char* order;
    float matrix[4][4];
    double first[3]; // where the point (10, 20, 30) mm lands
  };
  // In the RAS case the grid is 20 * 2 = 40 mm wide, so x = 40 - 10 = 30 mm is voxel 15 and 2 * 15
  // + 100 = 130. In y, 40 - 20 = 20 mm is voxel 10, giving 210. z is not mirrored: voxel 15 plus
  // 300 is 315.
  const Case cases[] = {
      {"LPS", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {5, 10, 15}},
      // x and y mirrored inside 40 mm, then shifted and scaled by the matrix.
      {"RAS", {{2, 0, 0, 100}, {0, 1, 0, 200}, {0, 0, 1, 300}, {0, 0, 0, 1}}, {130, 210, 315}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.order);
    // One file per voxel order, so that the second case cannot pass by reading what the first one
    // wrote.
    const std::string path = dir.File(std::string("g_") + c.order + ".vtk");
    ASSERT_TRUE(group->SaveAsVTK(path.c_str(), c.matrix, c.order));
    const std::string text = ReadWholeFile(path);
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test: the version line has to open the file.
    EXPECT_EQ(text.rfind("# vtk DataFile Version 4.2\n", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("\nASCII\n"), std::string::npos);
    EXPECT_EQ(text.find("OFFSETS"), std::string::npos) << "no 5.1 cell layout";
    vtkSmartPointer<vtkPolyData> data = ReadVtk(path);
    ASSERT_EQ(data->GetNumberOfPoints(), 3);
    double p[3];
    data->GetPoint(0, p);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(p[k], c.first[k], 1e-4) << k;
    EXPECT_EQ(data->GetNumberOfLines(), 1);
  }
  // The actors' own geometry stays in millimetres.
  double p[3];
  vtkPolyData::SafeDownCast(group->GetTrackActors().first()->GetMapper()->GetInputAsDataSet())
      ->GetPoint(0, p);
  // Read after both exports: still 10, not 5 or 130, so the transform was applied to a copy and
  // not to the data on display.
  EXPECT_DOUBLE_EQ(p[0], 10);

  // The document's forwarder takes the header's matrix, or a reference image's matrix and voxel order.
  doc.m_header.voxel_to_ras[0][0] = doc.m_header.voxel_to_ras[1][1] = 1;
  doc.m_header.voxel_to_ras[2][2] = doc.m_header.voxel_to_ras[3][3] = 1;
  ASSERT_TRUE(doc.SaveTrackGroupAsVTK(group.get(), dir.File("doc.vtk").c_str()));
  double q[3];
  ReadVtk(dir.File("doc.vtk"))->GetPoint(0, q);
  // z alone is compared, 30 mm / 2 mm = 15. A voxel order that mirrors x and y would leave it the
  // same.
  EXPECT_NEAR(q[2], 15, 1e-4);
  EXPECT_FALSE(
      doc.SaveTrackGroupAsVTK(group.get(), dir.File("ref.vtk").c_str(), dir.File("none.nii").c_str()));
  // A reference image in R, A, S order with 2 mm voxels and its first voxel at (-20, -20, -20) mm RAS: the
  // point (10, 20, 30) mm LPS is its voxel (15, 10, 15).
  VolumeFixtureSpec spec;
  spec.dims = {20, 20, 20};
  spec.pixdim = {2, 2, 2};
  // A code above zero marks the quaternion form as valid, so the offsets set below count as the
  // image's position.
  spec.qformCode = 1;
  spec.qoffset[0] = spec.qoffset[1] = spec.qoffset[2] = -20;
  // 8000 is 20 * 20 * 20 voxels. Their values are all zero because the expected point depends on
  // the image's geometry alone.
  const std::string reference =
      WriteVolumeFixture(dir.File("reference"), VolumeForm::Nii, spec, std::vector<double>(8000, 0));
  ASSERT_TRUE(doc.SaveTrackGroupAsVTK(group.get(), dir.File("ref.vtk").c_str(), reference.c_str()));
  ReadVtk(dir.File("ref.vtk"))->GetPoint(0, q);
  // Voxel (15, 10, 15) times 2 mm, minus 20 mm, gives (10, 0, 10).
  EXPECT_NEAR(q[0], 10, 1e-4);
  EXPECT_NEAR(q[1], 0, 1e-4);
  EXPECT_NEAR(q[2], 10, 1e-4);
  // The export does not create folders, so a path into one that does not exist has to be reported
  // as a failure.
  EXPECT_FALSE(group->SaveAsVTK(dir.File("missing/g.vtk").c_str(), kIdentity, "LPS"));
}

// Scalar values on screen become colours through the mapper's lookup table, but a file reader has
// no such table. The export must therefore write finished colours, and this test compares them
// with what the table gives for the same values.
TEST_F(TrackGroupExportTest, SaveAsVTKWritesTheColoursOfScalarValues)
{
  FixtureTrack t = AlongX(20, 30, 10, 2, 3);
  t.scalars = {0.1f, 0.5f, 0.9f};
  // The last argument declares one scalar per point, which matches the three values given for
  // three points.
  Load({t}, 20, 2, 1);
  view.lut.AddScalarThreshold(0, 1);
  // Scalar index and colour code are set before Build, as they decide which point data the new
  // actors carry.
  group->SetScalarIndex(0);
  group->SetColorCode(TrackColorCodeScalar);
  Build();
  vtkDataArray* values =
      vtkPolyData::SafeDownCast(group->GetTrackActors().first()->GetMapper()->GetInputAsDataSet())
          ->GetPointData()
          ->GetScalars();
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->GetDataType(), VTK_FLOAT) << "scalar colouring hands values to the lookup table";

  const std::string path = dir.File("c.vtk");
  ASSERT_TRUE(group->SaveAsVTK(path.c_str(), kIdentity, "LPS"));
  vtkSmartPointer<vtkPolyData> written = ReadVtk(path);
  vtkDataArray* colors = written->GetPointData()->GetScalars();
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors->GetDataType(), VTK_UNSIGNED_CHAR);
  ASSERT_EQ(colors->GetNumberOfComponents(), 4);
  ASSERT_EQ(colors->GetNumberOfTuples(), 3);
  // Expected colours come from the table the actor itself uses, so the test holds no colour
  // constants that a change of colour map would break.
  vtkScalarsToColors* table = group->GetTrackActors().first()->GetMapper()->GetLookupTable();
  for (vtkIdType i = 0; i < 3; ++i)
  {
    double rgb[3];
    table->GetColor(values->GetComponent(i, 0), rgb);
    // A tolerance of 1 allows for rounding between fraction and byte: 0.5 * 255 = 127.5 is cut to
    // 127 here but may be stored as 128.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(colors->GetComponent(i, c), int(255 * rgb[c]), 1) << i << " " << c;
    EXPECT_EQ(colors->GetComponent(i, 3), 255);
  }
}

TEST_F(TrackGroupExportTest, SaveAsSTLWritesTubeTrianglesInMillimetresAndNoFacetsForLines)
{
  Load({AlongX(20, 30, 10, 2, 3)}, 20, 2);
  // Checks a binary STL file and returns its facet count: -1 if it is too short for the 80-byte
  // header and 4-byte count, -2 if its size does not fit the count. Two facets, for instance, need
  // 84 + 2 * 50 = 184 bytes. A null vertices pointer asks for the count alone.
  auto facets = [&](const std::string& path, std::vector<float>* vertices)
  {
    const std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 84)
      return -1;
    uint32_t count;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() != 84 + 50 * size_t(count))
      return -2;
    for (uint32_t f = 0; f < count && vertices; ++f)
    {
      float v[9];
      // A facet record is 50 bytes: a 12-byte normal, which is skipped, nine floats for the three
      // corners, and 2 bytes at the end. The records are not aligned for floats, so the bytes are
      // copied out instead of being read through a cast pointer.
      std::memcpy(v, bytes.data() + 84 + 50 * f + 12, sizeof(v));
      vertices->insert(vertices->end(), v, v + 9);
    }
    return int(count);
  };

  Build();
  ASSERT_TRUE(group->SaveAsSTL(dir.File("lines.stl").c_str()));
  // Lines have no surface, yet the export succeeds and leaves a well-formed file of 84 bytes with
  // a count of zero.
  EXPECT_EQ(facets(dir.File("lines.stl"), nullptr), 0);

  // The actors built above are lines, so the new mode needs a second Build before there are
  // triangles to export.
  group->SetShadingMode(ShadingModeTube);
  Build();
  ASSERT_TRUE(doc.SaveTrackGroupAsSTL(group.get(), dir.File("tubes.stl").c_str()));
  std::vector<float> vertices;
  EXPECT_GT(facets(dir.File("tubes.stl"), &vertices), 0);
  // Vertices are flat x, y, z triples, so i + 1 is y and i + 2 is z. The tolerance of 3 mm leaves
  // room for the tube's radius, while voxel units would give values near 10 and 15 and fail.
  for (size_t i = 0; i < vertices.size(); i += 3)
  {
    ASSERT_NEAR(vertices[i + 1], 20, 3) << "points stay LPS millimetres";
    ASSERT_NEAR(vertices[i + 2], 30, 3);
  }
  EXPECT_FALSE(group->SaveAsSTL(dir.File("missing/t.stl").c_str()));
}

// An export that runs out of space must fail and leave the file already at that path as it was.
// The same call then has to succeed, which shows that the limit caused the failure and not the
// arguments.
TEST_F(TrackGroupExportTest, GeometryExportsCutPartWayLeaveTheOldFiles)
{
  Load({AlongX(20, 30, 10, 2, 3)}, 20, 2);
  group->SetShadingMode(ShadingModeTube);
  Build();
  struct Case
  {
    const char* name;
    std::function<bool(const std::string& path)> save;
  };
  const Case cases[] = {
      {"vtk", [this](const std::string& path) { return group->SaveAsVTK(path.c_str(), kIdentity, "LPS"); }},
      {"stl", [this](const std::string& path) { return group->SaveAsSTL(path.c_str()); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string name = std::string("g.") + c.name;
    const OldFiles old(out.Path(), {name});
    {
      // The limit lasts as long as this object. The inner block ends it before the old files are
      // compared and the export is repeated.
      const FileSizeLimit limit(64);
      ASSERT_TRUE(limit.IsSet());
      EXPECT_FALSE(c.save(out.File(name)));
    }
    EXPECT_EQ("", old.Changes());
    ASSERT_TRUE(c.save(out.File(name))) << "the same export without the limit";
    // Output of 64 bytes or fewer would have fitted under the limit, and the failure above would
    // then say nothing about a write cut part way.
    EXPECT_GT(ReadWholeFile(out.File(name)).size(), 64u);
  }
}

// Recomputes the field voxel by voxel with a plain search over all tracks and demands exact
// agreement. Shown tracks decide which voxels are filled, but hidden tracks still contribute to
// the direction there, so the two roles are tested with one hidden track of each kind.
TEST_F(TrackGroupExportTest, VectorFieldHoldsThePrincipalDirectionOfAllTracksAtTheShownTracksVoxels)
{
  const float diagonalFrom[3] = {1, 1, 1}, diagonalStep[3] = {0.3f, 0.6f, 0.9f};
  const float acrossFrom[3] = {5, 0.5f, 4.4f}, acrossStep[3] = {0.1f, 1.1f, 0.08f};
  const float apartFrom[3] = {13, 13, 0.5f}, apartStep[3] = {0, 0, 1.3f};
  const float bentFrom[3] = {2, 9, 9}, bentStep[3] = {0.7f, 0.35f, -0.2f};
  const float tiltedFrom[3] = {4, 11, 0.3f}, tiltedStep[3] = {0.45f, 0, 0.6f};
  std::vector<FixtureTrack> tracks = {
      AlongX(5, 5, 0.7f, 1.3f, 12),                  // shown
      StraightTrack(diagonalFrom, diagonalStep, 16), // shown
      StraightTrack(acrossFrom, acrossStep, 14),     // hidden: crosses the first track's voxels
      StraightTrack(apartFrom, apartStep, 12),       // hidden: meets no shown track
      AlongX(5.5f, 5.2f, 14.9f, -1.1f, 13),          // shown, the other way along the first
      StraightTrack(bentFrom, bentStep, 15),         // shown
      UTurn(),                                       // shown, lists its voxels twice
      StraightTrack(tiltedFrom, tiltedStep, 14),     // shown, crosses the U-turn at an angle
  };
  // A grid of 8 voxels of 2 mm spans 16 mm, and all the tracks above stay inside it.
  Load(tracks, 8, 2);
  group->HideTrack(2);
  group->HideTrack(3);
  const Track& uTurn = doc.m_tracks[6];
  ASSERT_GT(uTurn.nNumberOfVoxels, 12) << "the way back lists the voxels again";

  const std::string path = dir.File("field.nii");
  ASSERT_TRUE(group->SaveVectorField(QString::fromStdString(path), &doc));
  nifti_1_header th, vh;
  const std::vector<float> tensor = ReadFloats(path, &th);
  const std::vector<float> vectors = ReadFloats(dir.File("field_vec.nii"), &vh);
  EXPECT_EQ(th.datatype, DT_FLOAT32);
  // A symmetric 3 x 3 tensor has six distinct elements, stored one per frame. The direction file
  // holds the three vector components in the same manner.
  EXPECT_EQ(th.dim[4], 6);
  EXPECT_EQ(vh.dim[4], 3);
  const int n = 8 * 8 * 8;
  ASSERT_EQ(tensor.size(), size_t(6 * n));
  ASSERT_EQ(vectors.size(), size_t(3 * n));

  // Each voxel as the principal direction at one voxel is defined: every track through it, shown or not,
  // adds its local direction once.
  int crossed = 0, hiddenOnly = 0;
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
      {
        // x runs fastest, then y, then z: voxel (1, 2, 3) is at (3 * 8 + 2) * 8 + 1 = 209.
        const size_t at = size_t((z * 8 + y) * 8 + x);
        bool shown = false, any = false;
        float s[3][3] = {};
        for (int64_t i = 0; i < doc.m_nNumberOfTracks; ++i)
        {
          float d[3];
          // HasVoxel also fills d with the track's local direction there. It is asked once per
          // track, so the U-turn counts once in a voxel that its list holds twice.
          if (!doc.m_tracks[i].HasVoxel(x, y, z, doc.m_fVoxelSize, d))
            continue;
          any = true;
          shown = shown || group->m_fWeights[i] > 0;
          for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
              s[a][b] += d[a] * d[b];
        }
        float want[6] = {0, 0, 0, 0, 0, 0}, wantVector[3] = {0, 0, 0};
        if (shown)
        {
          ++crossed;
          float values[3], vec[3][3];
          float* rows[3] = {s[0], s[1], s[2]};
          float* vecRows[3] = {vec[0], vec[1], vec[2]};
          // The solver takes arrays of row pointers, hence rows and vecRows. Eigenvectors come
          // back as columns, and column 0 is used as the principal direction.
          CMyMath::MyJacobi(rows, 3, values, vecRows);
          const float d[3] = {vec[0][0], vec[1][0], vec[2][0]};
          const float products[6] = {d[0] * d[0], d[0] * d[1], d[1] * d[1],
                                     d[0] * d[2], d[1] * d[2], d[2] * d[2]};
          std::memcpy(want, products, sizeof(want));
          std::memcpy(wantVector, d, sizeof(wantVector));
        }
        else if (any)
          ++hiddenOnly;
        // Compared without tolerance, which holds as long as the sums here run in float and in
        // track order. Reordering the loop or summing in double could change the last bits.
        for (int f = 0; f < 6; ++f)
          ASSERT_EQ(tensor[size_t(f * n) + at], want[f]) << x << " " << y << " " << z << " frame " << f;
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(vectors[size_t(c * n) + at], wantVector[c])
              << x << " " << y << " " << z << " component " << c;
        // The same as the per-voxel principal direction of the crossing-family code.
        double direction[3];
        // The function may decline a voxel, which is then skipped. Its double result is narrowed
        // to float before the comparison because the file stores floats.
        if (shown && CrossingFamilies::CalculateMeanVector(doc.m_tracks, doc.m_nNumberOfTracks, x, y, z,
                                                           doc.m_fVoxelSize, direction))
        {
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(vectors[size_t(c * n) + at], float(direction[c]));
        }
      }
  // Guards against an empty test: without enough voxels of both kinds, the loop could pass by
  // comparing zeros with zeros.
  EXPECT_GT(crossed, 20);
  EXPECT_GT(hiddenOnly, 3);
}

TEST_F(TrackGroupExportTest, VectorFieldFramesAreTheLowerTriangleRowByRow)
{
  // A straight track along (1, 2, 3): every voxel's tensor is u u^T for u = (1, 2, 3) / sqrt(14).
  const float from[3] = {1, 1, 1}, step[3] = {0.2f, 0.4f, 0.6f};
  Load({StraightTrack(from, step, 12)}, 10, 1);
  ASSERT_TRUE(group->SaveVectorField(QString::fromStdString(dir.File("u.nii")), &doc));
  nifti_1_header h;
  const std::vector<float> tensor = ReadFloats(dir.File("u.nii"), &h);
  const std::vector<float> vectors = ReadFloats(dir.File("u_vec.nii"), &h);
  const size_t n = 1000;
  const Track& t = doc.m_tracks[0];
  ASSERT_GT(t.nNumberOfVoxels, 3);
  // The frames are xx, xy, yy, xz, yz, zz. For (1, 2, 3) these are 1, 2, 4, 3, 6, 9, each over 14,
  // so frame 3 holds 1 * 3 / 14 = 0.214. An upper triangle read row by row would swap frames 2 and
  // 3.
  const float expected[6] = {1, 2, 4, 3, 6, 9};
  for (int v = 0; v < t.nNumberOfVoxels; ++v)
  {
    const short* p = t.nVoxelList + 3 * v;
    const size_t i = size_t((p[2] * 10 + p[1]) * 10 + p[0]);
    for (int f = 0; f < 6; ++f)
      EXPECT_NEAR(tensor[f * n + i], expected[f] / 14, 1e-5) << "frame " << f;
    // An eigenvector is fixed only up to its sign. Flipping by the sign of x makes either answer
    // comparable with (0.267, 0.535, 0.802).
    const float sign = vectors[i] < 0 ? -1.0f : 1.0f;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(sign * vectors[c * n + i], float(c + 1) / std::sqrt(14.0f), 1e-5);
  }
}

// "_vec" goes before the last suffix and not before the first dot, so "field.nii.gz" splits into
// "field.nii" and "gz" and gives "field.nii_vec.gz".
TEST_F(TrackGroupExportTest, VectorFieldDirectionFileIsNamedAfterTheLastSuffix)
{
  Load({AlongX(5, 5, 0.5f, 1, 8)}, 10, 1);
  struct Case
  {
    const char* name;
    const char* vectorName;
  };
  const Case cases[] = {{"field.nii", "field_vec.nii"}, {"field.nii.gz", "field.nii_vec.gz"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir folder;
    ASSERT_TRUE(group->SaveVectorField(QString::fromStdString(folder.File(c.name)), &doc));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folder.File(c.name))));
    const QStringList files = QDir(QString::fromStdString(folder.Path())).entryList(QDir::Files);
    bool found = false;
    // A prefix match accepts a name to which the writer has added a further ending. The folder is
    // new for each case, so the match must come from this export.
    for (const QString& f : files)
      found = found || f.startsWith(c.vectorName);
    EXPECT_TRUE(found) << files.join(" ").toStdString();
  }
}

TEST_F(TrackGroupExportTest, VectorFieldReportsAnUnwrittenDirectionFile)
{
  Load({AlongX(5, 5, 0.5f, 1, 8)}, 10, 1);
  // A folder at the direction file's path cannot be opened for writing, so the second of the two
  // files fails after the first has been written.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("field_vec.nii"))));
  EXPECT_FALSE(group->SaveVectorField(QString::fromStdString(dir.File("field.nii")), &doc));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.File("field.nii"))))
      << "the tensor file is written";
  EXPECT_FALSE(group->SaveVectorField(QString::fromStdString(dir.File("missing/field.nii")), &doc));
}

TEST_F(TrackGroupExportTest, ComplexVolumeAddsThePhaseOfTheSignedArcLengthFromTheDisk)
{
  // Points at x = 3, 4.5, 6, 7.5 and 12 (outside the 10 mm volume) on y = z = 2.5.
  FixtureTrack t;
  t.points = {3, 2.5f, 2.5f, 4.5f, 2.5f, 2.5f, 6, 2.5f, 2.5f, 7.5f, 2.5f, 2.5f, 12, 2.5f, 2.5f};
  Load({t, AlongX(8.5f, 8.5f, 0.5f, 1, 2) /* never crosses x = 5.5 or 6.5 */, AlongX(7.5f, 7.5f, 0.5f, 1, 9)},
       10, 1);
  group->HideTrack(2);
  const double normal[3] = {1, 0, 0};
  ROIData first(doc.m_nDim, doc.m_fVoxelSize), second(doc.m_nDim, doc.m_fVoxelSize);
  // Voxel 5 of 1 mm has its centre at 5.5 mm, so this disk lies in the plane x = 5.5 and the
  // second one in x = 6.5.
  first.SetROIDisk(5, 5, 5, 3, normal, 0, 90);
  second.SetROIDisk(6, 5, 5, 3, normal, 0, 90);
  ROIData sphere(doc.m_nDim, doc.m_fVoxelSize);
  sphere.SetROIBall(5, 5, 5, 2);

  std::vector<float> re(1000, 0), im(1000, 0);
  EXPECT_FALSE(group->ComputeComplexVolume(1.1f, re.data(), im.data())) << "no ROI";
  ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterByROI>(&sphere)));
  EXPECT_FALSE(group->ComputeComplexVolume(1.1f, re.data(), im.data())) << "a sphere is no disk";
  // A refused call has to leave the caller's buffers alone.
  EXPECT_EQ(re, std::vector<float>(1000, 0));

  ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterByROI>(&first)));
  ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterByROI>(&second)));
  struct Case
  {
    ROIData* disk;  // the group's disk before the call (null: none)
    // With no disk set, the call picks the first filter that has one, passing over the sphere
    // added before it, and stores it in the group. A disk already set is kept.
    ROIData* used;  // the disk measured from
    double arcs[5]; // signed arc length of each point
  };
  // The track is straight along x, so the signed length is x minus the plane: 3 - 5.5 = -2.5 and
  // 12 - 5.5 = 6.5. The plane x = 6.5 is crossed one segment later, and each value drops by 1.
  const Case cases[] = {
      // Plane x = 5.5 crosses segment 1: 1 mm behind the crossing, 0.5 mm ahead.
      {nullptr, &first, {-2.5, -1.0, 0.5, 2.0, 6.5}},
      {&second, &second, {-3.5, -2.0, -0.5, 1.0, 5.5}},
  };
  for (const Case& c : cases)
  {
    group->m_pDiskROI = c.disk;
    // Cleared so that the second case does not start from the first one's phases.
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    ASSERT_TRUE(group->ComputeComplexVolume(1.1f, re.data(), im.data()));
    EXPECT_EQ(group->m_pDiskROI.data(), c.used);
    std::vector<float> wantRe(1000, 0), wantIm(1000, 0);
    const int voxels[5] = {3, 4, 6, 7, 9}; // the last point clamped to the border voxel
    for (int j = 0; j < 5; ++j)
    {
      const size_t at = size_t((2 * 10 + 2) * 10 + voxels[j]);
      // For the first point the phase is 1.1 * -2.5 = -2.75, giving about -0.924 and -0.382. The
      // sine carries the sign of the arc length, as the cosine is the same ahead of the disk and
      // behind it.
      wantRe[at] = float(std::cos(1.1f * c.arcs[j]));
      wantIm[at] = float(std::sin(1.1f * c.arcs[j]));
    }
    // All 1000 voxels are compared, so the hidden track and the one that crosses neither plane
    // must leave zeros.
    for (size_t i = 0; i < re.size(); ++i)
    {
      ASSERT_NEAR(re[i], wantRe[i], 1e-6) << i;
      ASSERT_NEAR(im[i], wantIm[i], 1e-6) << i;
    }
  }
}

namespace
{
// Lines of a text file, each split at blanks.
std::vector<QStringList> ReadLines(const std::string& path)
{
  std::vector<QStringList> lines;
  const QString text = QString::fromStdString(ReadWholeFile(path));
  // Empty lines, such as the one after the final line break, are dropped. Splitting at each blank
  // keeps empty fields, so a doubled blank shows up as a wrong field count.
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
    lines.push_back(line.split(' '));
  return lines;
}
} // namespace

// Two perpendicular bundles in the plane z = 10.5 mm (scaled by the voxel size): five along x, three along
// y, crossing around the centre voxel (10, 10, 10) of a 20-voxel grid. The analysed group filters on an
// axis group over the same tracks and takes its reference ROI from the axis group's ROI filter.
class ScatterExportTest : public TrackGroupExportTest
{
protected:
  // The analysed group goes first: its filter points at the axis group.
  ~ScatterExportTest() override { group.reset(); }

  // Indexes follow the order of adding: 0 to 4 run along x, 5 to 7 along y, and extra tracks start
  // at 8.
  void MakeCrossing(float voxelSize, const std::vector<FixtureTrack>& extra = {})
  {
    std::vector<FixtureTrack> tracks;
    for (int j = 0; j < 5; ++j)
      tracks.push_back(AlongX((8.5f + j) * voxelSize, 10.5f * voxelSize, 3 * voxelSize, voxelSize, 15));
    for (int j = 0; j < 3; ++j)
    {
      const float from[3] = {(9.5f + j) * voxelSize, 3 * voxelSize, 10.5f * voxelSize},
                  step[3] = {0, voxelSize, 0};
      tracks.push_back(StraightTrack(from, step, 15));
    }
    tracks.insert(tracks.end(), extra.begin(), extra.end());
    Load(tracks, 20, voxelSize);
    int dim[3] = {20, 20, 20};
    // Both groups share the document's track array, so an index means the same track in each,
    // while hiding a track in one leaves the other as it is.
    axis.reset(new TrackGroup(doc.m_tracks, long(doc.m_nNumberOfTracks), dim, doc.m_fVoxelSize, -1, 0));
    roi.reset(new ROIData(doc.m_nDim, doc.m_fVoxelSize));
    const int centre[3] = {10, 10, 10};
    roi->SetCenter(centre, false);
    ASSERT_TRUE(axis->AddFilter(std::make_unique<TrackFilterByROI>(roi.get())));
    ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterByTrackGroup>(axis.get())));
  }

  // Declared before the axis group, whose filter points at it, so that it is destroyed after that
  // group.
  std::unique_ptr<ROIData> roi;
  std::unique_ptr<TrackGroup> axis;
};

TEST_F(ScatterExportTest, CrossingPairsGoToTheFileAndPairsWithinOneVoxelToItsAngleFile)
{
  // Shown by the analysed group only: a y track that crosses family A's mean track's line far out
  // (x = 16.5) but stops at y = 14, 1.5 mm short of the nearest x track.
  const float from[3] = {16.5f, 14, 10.5f}, step[3] = {0, 1, 0};
  // Tracks along x have points at whole millimetres and end at x = 17. The nearest to (16.5, 14)
  // are 0.5 mm off in x and 1.5 mm in y, so the distance is sqrt(0.25 + 2.25) = 1.58 mm.
  MakeCrossing(1, {StraightTrack(from, step, 5)});
  axis->HideTrack(8);
  CrossingFamilies families;
  const int bounds[2] = {-5, 5};
  // The families are computed here a second time, apart from the export, to learn how many pairs
  // the file must hold.
  ASSERT_EQ(families.Run(group.get(), bounds), CrossingOK);
  ASSERT_TRUE(families.familyA.contains(8));
  const int pairs = families.familyA.size() * families.familyB.size();
  ASSERT_GT(families.familyA.size(), 1);
  ASSERT_GT(families.familyB.size(), 0);

  const std::string path = dir.File("scatter.txt");
  ASSERT_TRUE(group->SaveScatterPlotData(QString::fromStdString(path)));
  const std::vector<QStringList> lines = ReadLines(path);
  const std::vector<QStringList> angles = ReadLines(dir.File("scatter_angle.txt"));
  ASSERT_EQ(int(lines.size()), pairs);
  int near = 0;
  for (const QStringList& line : lines)
  {
    ASSERT_EQ(line.size(), 2);
    EXPECT_GE(line[0].toDouble(), 0);
    // Crossing bundles' points are sqrt(0.5) mm apart; the short track stays 1.58 mm away or more.
    const double d = line[1].toDouble();
    if (d < 1)
    {
      // The text is compared, not the number, which pins the output precision as well.
      EXPECT_EQ(line[1], "0.707107") << "6 significant digits";
      ++near;
    }
    else
      EXPECT_GE(d, 1.58);
  }
  // The short track is in family A and pairs once with each member of B. If A had 4 tracks and B
  // had 5, 5 of the 20 pairs would be far and 15 near.
  EXPECT_EQ(near, pairs - families.familyB.size()) << "the short track's pairs are the far ones";
  ASSERT_EQ(int(angles.size()), near) << "one angle line per pair within one voxel";
  for (const QStringList& line : angles)
  {
    ASSERT_EQ(line.size(), 2);
    EXPECT_EQ(line[1], "90") << "perpendicular tracks";
    EXPECT_LE(line[0].toDouble(), 8.0);
  }
}

TEST_F(ScatterExportTest, AScatterExportCutPartWayLeavesTheOldFiles)
{
  MakeCrossing(1);
  TempDir out;
  const OldFiles old(out.Path(), {"s.txt", "s_angle.txt"});
  {
    // Two lines ending in 0.707107 already need more than 16 bytes, so the write stops inside the
    // data. Both old files have to survive, the angle file too.
    const FileSizeLimit limit(16);
    ASSERT_TRUE(limit.IsSet());
    EXPECT_FALSE(group->SaveScatterPlotData(QString::fromStdString(out.File("s.txt"))));
  }
  EXPECT_EQ("", old.Changes());
}

TEST_F(ScatterExportTest, NothingIsWrittenWithoutAnAxisGroupAndAnUnwritableAngleFileFails)
{
  // Load alone gives the group no filter on another group, so there is no axis to measure against
  // and the export stops before creating a file.
  Load({AlongX(5, 5, 0.5f, 1, 8)}, 10, 1);
  const std::string path = dir.File("none.txt");
  EXPECT_FALSE(group->SaveScatterPlotData(QString::fromStdString(path)));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));

  doc.ClearTrackData();
  MakeCrossing(1);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("blocked_angle.txt"))));
  EXPECT_FALSE(group->SaveScatterPlotData(QString::fromStdString(dir.File("blocked.txt"))));
  EXPECT_FALSE(ReadWholeFile(dir.File("blocked.txt")).empty()) << "the first file is written";
}
