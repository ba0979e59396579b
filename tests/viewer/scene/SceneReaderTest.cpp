/*
 * Writes small scene texts into a temporary folder, reads them with SceneReader and compares what
 * its getters return with values worked out by hand. Each test gives the reader an OrderView,
 * whose document supplies the voxel order and, for the path tests, the list of track files;
 * ReadScene() has to succeed before the getters are used. ReadObjects() then fetches
 * segmentations, ROIs and track groups in that order, because each step needs the results of the
 * one before, and Objects owns what comes back. Images, cameras, landmarks and paths are asked of
 * the reader directly.
 */
#include "SceneFixture.h"

#include <QFileInfo>

#include "LookUpTable.h"
#include "VolumeFixtures.h"

#include <cstring>
#include <functional>

namespace
{
// A view whose document is a bare one with a chosen original voxel order (no tracks).
class OrderView : public TrackView
{
public:
  explicit OrderView(const char* originalOrder = "LPS")
  {
    // The order must have at least three letters, as three are copied whatever its length; the
    // fourth byte stays zero and ends the text.
    std::memset(m_doc.m_header.original_voxel_order, 0, 4);
    std::memcpy(m_doc.m_header.original_voxel_order, originalOrder, 3);
  }
  // The getter is const but hands out a document that can be changed, hence the cast.
  TrackDoc* GetDocument() const override { return const_cast<TrackDoc*>(&m_doc); }
  TrackDoc m_doc;
};

// This element stands beside the Scene element, not inside it, so a scene text has two top-level
// elements and is not an ordinary single-rooted XML document.
const char* const kHeader = "<Comment>\n\tx\n</Comment>\n\n";

// A scene of a 2 x 2 x 2 grid with the given body.
QByteArray SmallScene(const QByteArray& body, const QByteArray& version = "2.2")
{
  // The default version is recent enough that values are taken as stored, without the conversions
  // for old scenes. The body goes inside the Scene element, after the grid.
  return QByteArray(kHeader) + "<Scene version=\"" + version +
         "\">\n<Dimension x=\"2\" y=\"2\" z=\"2\" />\n" + "<VoxelSize x=\"1\" y=\"1\" z=\"1\" />\n" + body +
         "\n</Scene>\n";
}

// "RawMask" data: the bytes compressed with the given size prefix (the true one when -1).
QByteArray MaskData(const QByteArray& bytes, long long prefix = -1)
{
  QByteArray packed = qCompress(bytes);
  // qCompress() puts the uncompressed length in front as four bytes, highest first. Overwriting
  // them makes the data lie about its size: 64 << 20 is 0x04000000 and becomes 04 00 00 00, while
  // the compressed part stays intact.
  if (prefix >= 0)
    for (int k = 0; k < 4; ++k)
      packed[k] = char((prefix >> (24 - 8 * k)) & 0xff);
  return packed.toHex().toUpper();
}

// Copies the floats as they lie in memory, four bytes each, so eight voxels give 32 bytes.
QByteArray FloatBytes(const std::vector<float>& v)
{
  return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(float)));
}

// The image paths lead nowhere, so a mask that is read successfully must have come from the
// RawMask element.
QByteArray HandDrawn(const QByteArray& maskAttributes)
{
  return "<ROIs><ROI name=\"m\" type=\"HandDraw\" id=\"3\"><ImageFile path=\"/nowhere/m.nii\" "
         "rpath=\"m.nii\" "
         "rpath2=\"m.nii\"/><RawMask " +
         maskAttributes + " /></ROI></ROIs>";
}

// Owns what the getters return. The destructor works backwards through the reading order, because
// groups hold filters on ROIs and ROIs can refer to segmentations. The pairs are not deleted,
// since they are ROIs that the rois list already holds.
struct Objects
{
  QList<Segmentation*> segs;
  QList<ROI*> rois, pairs;
  QList<TrackGroup*> groups;
  bool segsOk = false, roisOk = false, groupsOk = false;
  ~Objects()
  {
    qDeleteAll(groups);
    qDeleteAll(rois);
    qDeleteAll(segs);
  }
};

// Each flag includes the ones before it, so groupsOk alone proves that all three steps worked.
// After a failure the later getters are not called and their lists stay empty.
void ReadObjects(SceneReader& reader, Objects& o)
{
  o.segsOk = reader.GetSegmentations(o.segs);
  o.roisOk = o.segsOk && reader.GetROIs(o.segs, o.rois, o.pairs);
  o.groupsOk = o.roisOk && reader.GetTrackGroups(nullptr, 0, o.rois, o.pairs, o.groups);
}
} // namespace

class SceneReaderTest : public ::testing::Test
{
protected:
  void SetUp() override { UseTestSettings(); }

  QString Put(const QString& name, const QByteArray& text)
  {
    const QString path = QString::fromStdString(dir.File(name.toStdString()));
    // Names may contain folders, such as "scenes/a.scene", and these are created on demand.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(WriteText(path, text));
    return path;
  }
  // Only forms the name and creates nothing, so it also serves for files that are meant to be
  // missing.
  QString Path(const QString& name) { return QString::fromStdString(dir.File(name.toStdString())); }

  TempDir dir;
};

// Scenes before "2.0" hold the track data's own voxel order; "2.1" changed the meaning of "Skip". The
// versions compare as text, so "10.0" is older than "2.0".
TEST_F(SceneReaderTest, VersionsConvertOldScenesFromTheOriginalOrder)
{
  struct Expect
  {
    int dims[3];
    float size[3];
    int slices[3];
    int plane, number;
    double position[3], focal[3], up[3], helix[3];
  };
  // Each row lists dimensions, voxel sizes, slice numbers, slice filter plane and number, camera
  // position, focal point, view-up and helix vector, as expected after reading. This one repeats
  // the numbers in the scene text below.
  const Expect asStored = {{4, 5, 6}, {1, 2, 3}, {1, 1, 3}, 0, 1, {1, 2, 3}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  // LAS: only y is flipped (5 voxels of 2 mm).
  const Expect fromLAS = {{4, 5, 6}, {1, 2, 3}, {1, 3, 3}, 0, 1, {1, 8, 3}, {0, 10, 0}, {0, 0, 1}, {1, 0, 0}};
  // ASL: L is the third axis, P the flipped first, S the second.
  const Expect fromASL = {{6, 4, 5}, {3, 1, 2}, {3, 2, 1}, 1, 2, {3, 3, 2}, {0, 4, 0}, {1, 0, 0}, {0, -1, 0}};
  struct Case
  {
    const char* version; // null: no attribute
    bool old;
    double skip;
  };
  // The stored skip value is 4. Up to 2.0 it is read as 75, which is 100 - 100 / 4; from 2.1 on it
  // is taken as it stands. Version 2.0 is the case in between, with the new axis order but the old
  // skip.
  const Case cases[] = {
      {nullptr, true, 75}, {"1.9", true, 75}, {"2.0", false, 75}, {"2.1", false, 4}, {"10.0", true, 75}};
  for (const char* order : {"LAS", "ASL"})
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(order) + " version " + (c.version ? c.version : "(none)"));
      // Flipping maps a slice number n to count - 1 - n and a coordinate to extent minus
      // coordinate, while directions only change sign. For LAS, y slice 1 becomes 5 - 1 - 1 = 3
      // and y position 2 becomes 10 - 2 = 8. For ASL, the first axis has 4 voxels of size 1 and
      // becomes a flipped P: the filter on plane 0, slice 1 moves to plane 1, slice 4 - 1 - 1 = 2,
      // and helix (1, 0, 0) becomes (0, -1, 0).
      const Expect& e = !c.old ? asStored : std::string(order) == "LAS" ? fromLAS : fromASL;
      const QByteArray text =
          QByteArray(kHeader) +
          (c.version ? "<Scene version=\"" + QByteArray(c.version) + "\">" : "<Scene>") +
          "<Dimension x=\"4\" y=\"5\" z=\"6\" /><VoxelSize x=\"1\" y=\"2\" z=\"3\" />"
          "<Image><SliceX number=\"1\" visibility=\"1\" /><SliceY number=\"1\" /><SliceZ number=\"3\" "
          "/></Image>"
          "<Tracks><Track name=\"g\" id=\"1\"><Slice plane=\"0\" number=\"1\" thickness=\"1\"/>"
          "<Skip value=\"4\" enable=\"1\" /><HelixVector x=\"1\" y=\"0\" z=\"0\" /></Track></Tracks>"
          "<Camera><Position x=\"1\" y=\"2\" z=\"3\" /><FocalPoint x=\"0\" y=\"0\" z=\"0\" />"
          "<ViewUp x=\"0\" y=\"0\" z=\"1\" /></Camera></Scene>\n";
      OrderView view(order);
      SceneReader reader(&view);
      ASSERT_TRUE(reader.ReadScene(Put("v.scene", text)));

      int dims[3];
      float size[3];
      reader.GetVolumeInfo(dims, size);
      EXPECT_EQ(std::vector<int>(e.dims, e.dims + 3), std::vector<int>(dims, dims + 3));
      EXPECT_EQ(std::vector<float>(e.size, e.size + 3), std::vector<float>(size, size + 3));

      QStringList files;
      QList<double> wl;
      // Starting from -1 shows that the reader really writes a value: the opacity below must come
      // back as 0, not be left alone.
      int current = -1, slices[3], interpolate = -1;
      bool visible[3];
      double opacity = -1;
      ASSERT_TRUE(reader.GetImageInfo(files, wl, current, slices, visible, interpolate, opacity));
      EXPECT_EQ(std::vector<int>(e.slices, e.slices + 3), std::vector<int>(slices, slices + 3));
      EXPECT_TRUE(visible[0]);
      // SliceY has no visibility attribute, and a missing one reads as hidden.
      EXPECT_FALSE(visible[1]);
      EXPECT_EQ(0, opacity); // no "Opacity"

      Objects o;
      ReadObjects(reader, o);
      ASSERT_TRUE(o.groupsOk);
      ASSERT_EQ(1, o.groups.size());
      TrackGroup* tg = o.groups[0];
      EXPECT_DOUBLE_EQ(c.skip, tg->GetSkip());
      ASSERT_EQ(1, tg->GetSliceFilters().size());
      EXPECT_EQ(e.plane, tg->GetSliceFilters()[0]->m_nPlane);
      EXPECT_EQ(e.number, tg->GetSliceFilters()[0]->m_nSlice);
      double helix[3];
      tg->GetHelixVector(helix);
      // Negating a zero component can give -0.0; adding 0.0 turns it into plain 0.
      for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(e.helix[k], helix[k] + 0.0) << k;

      vtkNew<vtkCamera> camera;
      vtkCamera* cam = camera;
      ASSERT_TRUE(reader.GetCamera(cam));
      for (int k = 0; k < 3; ++k)
      {
        EXPECT_NEAR(e.position[k], camera->GetPosition()[k], 1e-9) << k;
        EXPECT_NEAR(e.focal[k], camera->GetFocalPoint()[k], 1e-9) << k;
        EXPECT_NEAR(e.up[k], camera->GetViewUp()[k], 1e-9) << k;
      }
    }
}

// Image and mask files that a scene names hold their masks in the track file's own voxel order, on a grid
// whose sides are permuted against the LPS grid's where the order permutes axes: each lands on the voxel the
// track data puts it on, and an image ROI's centre sits on its voxels.
TEST_F(SceneReaderTest, MaskFilesAreReadInTheTrackFilesOrderOntoTheirVoxels)
{
  const int dims[3] = {4, 5, 6}; // LPS
  // A flipped axis maps n to count - 1 - n. For PIR the file's axes are P (5 voxels), I (6) and R
  // (4), so file voxel (1, 0, 2) has P = 1, S = 6 - 1 - 0 = 5 and L = 4 - 1 - 2 = 1, which is (1,
  // 1, 5) in LPS.
  const struct
  {
    const char* order;
    std::vector<int> fileDims;
    int expected[3]; // LPS voxel of file voxel (1, 0, 2)
  } cases[] = {
      {"LPS", {4, 5, 6}, {1, 0, 2}},
      {"RAS", {4, 5, 6}, {2, 4, 2}},
      {"LPI", {4, 5, 6}, {1, 0, 3}},
      {"PIR", {5, 6, 4}, {1, 1, 5}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.order);
    VolumeFixtureSpec volume;
    volume.datatype = DT_FLOAT32;
    volume.dims = c.fileDims;
    std::vector<double> values(volume.VoxelCount(), 0.0);
    // Sets file voxel (1, 0, 2) with x running fastest: index 1 + 4 * (5 * 2) = 41 on the 4 x 5 x
    // 6 grid, and 1 + 5 * (6 * 2) = 61 on the 5 x 6 x 4 one.
    values[size_t(1 + c.fileDims[0] * (0 + c.fileDims[1] * 2))] = 1;
    const QByteArray file = QFile::encodeName(
        QString::fromStdString(WriteVolumeFixture(dir.File(c.order), VolumeForm::Nii, volume, values)));
    // Both ROIs read the same file. The image ROI keeps values from 0.5 to 2, which takes in the
    // single 1 and leaves out the zeros.
    const QByteArray rois = "<ROIs><ROI name=\"i\" type=\"FromImage\" id=\"1\"><ImageFile path=\"" + file +
                            "\" low=\"0.5\" high=\"2\" /></ROI>"
                            "<ROI name=\"d\" type=\"HandDraw\" id=\"2\"><ImageFile path=\"" +
                            file + "\" /></ROI></ROIs>";
    OrderView view(c.order);
    SceneReader reader(&view);
    // The scene's own grid is already LPS in this version; only the mask files still follow the
    // document's order.
    ASSERT_TRUE(reader.ReadScene(Put("o.scene", QByteArray(kHeader) +
                                                    "<Scene version=\"2.2\">\n"
                                                    "<Dimension x=\"4\" y=\"5\" z=\"6\" />\n"
                                                    "<VoxelSize x=\"1\" y=\"1\" z=\"1\" />\n" +
                                                    rois + "\n</Scene>\n")));
    Objects o;
    ReadObjects(reader, o);
    ASSERT_TRUE(o.roisOk);
    ASSERT_EQ(o.rois.size(), 2);
    for (ROI* roi : o.rois)
    {
      SCOPED_TRACE(roi->GetName().toStdString());
      EXPECT_EQ(std::vector<int>(roi->m_nDim, roi->m_nDim + 3), std::vector<int>(dims, dims + 3));
      EXPECT_TRUE(roi->IsVoxelIn(c.expected));
      // Counting the marked voxels rules out a mask that covers the expected voxel only because it
      // covers too much.
      int marked = 0;
      for (long long i = 0; i < roi->GetVoxelCountOfGrid(); ++i)
        marked += roi->GetMaskData()[i] > 0 ? 1 : 0;
      EXPECT_EQ(marked, 1);
    }
    ASSERT_EQ(o.rois[0]->GetType(), ROITypeFromImage);
    // The centre is stored without the ROI's offset, so the two are added to get the place on the
    // grid.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(o.rois[0]->m_nCenter[k] + o.rois[0]->m_nOffset[k], c.expected[k]) << "centre, axis " << k;
  }
}

TEST_F(SceneReaderTest, PathCandidatesAreTriedInOrder)
{
  // The contents do not matter, as only the existence of these files decides which candidate wins.
  for (const char* f : {"data/here.trk", "scenes/rel/side.trk", "data/vol.nii.gz", "scenes/beside.nii.gz",
                        "tracks/t.trk", "tracks/sub/fallback.nii"})
    Put(f, "x");
  OrderView view;
  // The third kind of name, rpath2, is resolved against the folder of this first track file.
  view.m_doc.m_listTrackFiles << Path("tracks/t.trk");
  SceneReader reader(&view);
  ASSERT_TRUE(reader.ReadScene(Put("scenes/a.scene", SmallScene(""))));

  struct Case
  {
    QString path, rpath, rpath2;
    bool three;
    QString expected;
  };
  const QString gone = Path("gone");
  // The stored path wins if it exists, then rpath from the scene's folder, then rpath2 from the
  // track folder; for volumes, a name ending in ".nii" also finds its ".nii.gz". When nothing
  // exists, the result is still a name: the two-argument form gives the bare file name beside the
  // scene, here scenes/lost.trk, and the three-argument form gives the rpath2 candidate. A
  // returned path is therefore no proof that the file is there.
  const Case cases[] = {
      {Path("data/here.trk"), "x.trk", "", false, Path("data/here.trk")},
      {gone + "/side.trk", "rel/side.trk", "", false, Path("scenes/rel/side.trk")},
      {gone + "/lost.trk", "rel/lost.trk", "", false, Path("scenes/lost.trk")},
      {Path("data/vol.nii"), "nothing/vol.nii", "x/vol.nii", true, Path("data/vol.nii.gz")},
      {gone + "/beside.nii", "beside.nii", "x/beside.nii", true, Path("scenes/beside.nii.gz")},
      {gone + "/fallback.nii", "nothing/fallback.nii", "sub/fallback.nii", true,
       Path("tracks/sub/fallback.nii")},
      {gone + "/nowhere.nii", "nothing/nowhere.nii", "sub/nowhere.nii", true, Path("tracks/sub/nowhere.nii")},
  };
  for (const Case& c : cases)
  {
    const QString got =
        c.three ? reader.PickCorrectPath(c.path, c.rpath, c.rpath2) : reader.PickCorrectPath(c.path, c.rpath);
    EXPECT_EQ(c.expected.toStdString(), got.toStdString()) << c.path.toStdString();
  }

  // Track file names: the list, else the single one, resolved the same way.
  SceneReader names(&view);
  // The relative name climbs out of the scenes folder, and the expected result is the plain path
  // without "..".
  ASSERT_TRUE(names.ReadScene(Put("scenes/b.scene", SmallScene("<TrackFile path=\"" + gone.toUtf8() +
                                                               "/t.trk\" rpath=\"../tracks/t.trk\" />"))));
  EXPECT_EQ(QStringList{Path("tracks/t.trk")}, names.GetTrackFileNames());
  SceneReader none(&view);
  ASSERT_TRUE(none.ReadScene(Put("scenes/c.scene", SmallScene(""))));
  EXPECT_TRUE(none.GetTrackFileNames().isEmpty());
  EXPECT_TRUE(none.GetTrackFileName().isEmpty());
}

// Scenes from peers may name only files below the folder of the first track file.
TEST_F(SceneReaderTest, RestrictedPathsStayInsideTheTrackFolder)
{
  Put("tracks/t.trk", "x");
  Put("tracks/sub/m.nii", "x");
  Put("tracks/sub/z.nii.gz", "x");
  Put("secret.nii", "x");
  // The link itself lies inside the track folder but its target does not, so the check has to
  // follow links rather than compare names.
  ASSERT_TRUE(QFile::link(Path("secret.nii"), Path("tracks/sub/link.nii")));
  OrderView view;
  // The folder of this entry is the boundary that restricted paths must not cross.
  view.m_doc.m_listTrackFiles << Path("tracks/t.trk");
  SceneReader reader(&view);
  reader.SetRestrictedPaths(true);
  ASSERT_TRUE(reader.ReadScene(Put("incoming/a.scene", SmallScene(""))));
  struct Case
  {
    QString path, rpath, rpath2, expected;
  };
  // The stored path is not used even where it exists: the first row names secret.nii and gets
  // tracks/sub/m.nii through rpath2. "sub/../../secret.nii" starts inside the folder but ends one
  // level above it, so it is refused. Unlike the unrestricted form, a missing file gives an empty
  // result here, not a candidate name.
  const Case cases[] = {
      {Path("secret.nii"), "sub/m.nii", "sub/m.nii", Path("tracks/sub/m.nii")},
      {"", "", "sub/z.nii", Path("tracks/sub/z.nii.gz")},
      {Path("secret.nii"), Path("secret.nii"), Path("secret.nii"), ""},
      {"", "../secret.nii", "../secret.nii", ""},
      {"", "sub/../../secret.nii", "sub/../../secret.nii", ""},
      {"", "sub/link.nii", "sub/link.nii", ""},
      // Not beside the track file: the peer's own file is elsewhere, or the file is simply missing.
      {Path("elsewhere/fa.nii"), "../elsewhere/fa.nii", "fa.nii", ""},
      {"", "", "sub/missing.nii", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected.toStdString(), reader.PickCorrectPath(c.path, c.rpath, c.rpath2).toStdString())
        << c.rpath2.toStdString();
  // The two-argument form has no name relative to the track folder, and in restricted mode it
  // gives nothing, even for a file inside that folder.
  EXPECT_EQ("", reader.PickCorrectPath(Path("tracks/t.trk"), Path("tracks/t.trk")).toStdString());

  // Every file not taken is listed once, by the scene's name for it, with where that name points.
  QStringList declined;
  // Of the ten calls above, six leave an entry. The two that found a file, the one with only empty
  // names and the two-argument one leave none. An entry carries the stored path if there is one,
  // otherwise the relative name.
  for (const SceneReader::DeclinedFile& d : reader.GetDeclinedFiles())
    declined << d.file + (d.outside ? " outside" : " missing");
  EXPECT_EQ(declined, QStringList({Path("secret.nii") + " outside", "../secret.nii outside",
                                   "sub/../../secret.nii outside", "sub/link.nii outside",
                                   Path("elsewhere/fa.nii") + " outside", "sub/missing.nii missing"}));
}

TEST_F(SceneReaderTest, NamesInAnyCaseAndTheThirdLandmark)
{
  const int dim[3] = {2, 2, 2};
  const float size[3] = {1, 1, 1};
  struct Case
  {
    const char* element;
    bool found;
  };
  // "#" is not allowed in an XML element name, so the first two spellings need the reader's fix-up
  // before parsing. "Point990" is well-formed but must not be taken for the third landmark.
  for (const Case& c :
       {Case{"Point##0", true}, Case{"POINT##0", true}, Case{"PointXX0", true}, Case{"Point990", false}})
  {
    SCOPED_TRACE(c.element);
    OrderView view;
    for (int i = 0; i < 2; ++i)
    {
      auto* roi = new ROI(dim, size);
      roi->Initialize();
      view.AddROI(roi);
    }
    // A "#" early in the file must not hide the landmark's name from the fix-up.
    const QByteArray text =
        QByteArray("<!--#-->") + kHeader +
        "<scene VERSION=\"2.2\"><DIMENSION X=\"2\" y=\"2\" Z=\"2\" /><voxelsize x=\"1\" Y=\"1\" "
        "z=\"1\" />\n<coordinate><point000 ID=\"-1\" /><Point100 id=\"5\" /><" +
        c.element + " x=\"0\" y=\"1\" z=\"0\" id=\"1\" /><annotation TYPE=\"2\" /></coordinate>" +
        "<camera><POSITION x=\"0\" y=\"0\" z=\"9\" /><focalpoint x=\"0\" y=\"0\" z=\"0\" />"
        "<viewup x=\"0\" y=\"1\" z=\"0\" /></camera></scene>\n";
    SceneReader reader(&view);
    ASSERT_TRUE(reader.ReadScene(Put("case.scene", text)));
    EXPECT_EQ("2.2", reader.GetVersion().toStdString());
    ASSERT_TRUE(reader.GetCoordinate(&view));
    // Id -1 means no landmark, and id 5 is beyond the two ROIs in the view; both give null.
    EXPECT_EQ(nullptr, view.GetCoordinateLandmark(0));
    EXPECT_EQ(nullptr, view.GetCoordinateLandmark(1));
    // Id 1 selects the second ROI. If the element's name is not recognised, the id goes unread and
    // the landmark is the first ROI, not null.
    EXPECT_EQ(c.found ? view.GetROIs()[1] : view.GetROIs()[0], view.GetCoordinateLandmark(2));
    EXPECT_EQ(2, view.GetCoordinateAnnotation());
    vtkNew<vtkCamera> camera;
    vtkCamera* cam = camera;
    ASSERT_TRUE(reader.GetCamera(cam));
    EXPECT_EQ(9, camera->GetPosition()[2]);
  }
}

TEST_F(SceneReaderTest, TextIsUtf8WhenValidElseLatin1)
{
  const QByteArray utf8 = QString::fromUtf8("caf\xc3\xa9 \xe2\x86\x92").toUtf8();
  struct Case
  {
    QByteArray name;
    QString expected;
  };
  // A lone byte e9 followed by a quote is not valid UTF-8, so the whole text is read as Latin-1,
  // where e9 is an accented e. In the last case the tab and newline survive because they are
  // written as character references.
  const Case cases[] = {{utf8, QString::fromUtf8("caf\xc3\xa9 \xe2\x86\x92")},
                        {QByteArray("caf\xe9"), QString::fromUtf8("caf\xc3\xa9")},
                        {QByteArray("a&#9;b&#10;c&amp;&quot;"), QString("a\tb\nc&\"")}};
  for (const Case& c : cases)
  {
    OrderView view;
    SceneReader reader(&view);
    ASSERT_TRUE(reader.ReadScene(
        Put("t.scene", SmallScene("<Tracks><Track name=\"" + c.name + "\" id=\"4\" /></Tracks>"))));
    Objects o;
    ReadObjects(reader, o);
    ASSERT_TRUE(o.groupsOk);
    ASSERT_EQ(1, o.groups.size());
    EXPECT_EQ(c.expected, o.groups[0]->GetName());
  }
}

TEST_F(SceneReaderTest, EmbeddedMasksMustSayTheirTrueSize)
{
  // Voxels 1, 3, 4 and 7 are set, which gives the four that numberofvoxels states.
  const std::vector<float> mask = {0, 1, 0, 1, 1, 0, 0, 1};
  const QByteArray floats = FloatBytes(mask);
  // The length is passed explicitly because the data starts with a zero byte, at which a plain C
  // string would end.
  const QByteArray bytes("\0\1\0\1\1\0\0\1", 8);
  struct Case
  {
    const char* name;
    QByteArray attributes;
    bool ok;
  };
  // The grid has 8 voxels, so the unpacked data must be exactly 32 bytes with float="1" and 8
  // bytes without. The prefix alone is not enough: the short case announces 32 bytes but holds
  // four floats, 16 bytes. In the hexadecimal case "ZZ" replaces the first two digits, so the
  // length stays right and only the digits are wrong.
  const Case cases[] = {
      {"floats", "data=\"" + MaskData(floats) + "\" float=\"1\" numberofvoxels=\"4\"", true},
      {"bytes without float", "data=\"" + MaskData(bytes) + "\" numberofvoxels=\"4\"", true},
      {"bytes said to be floats", "data=\"" + MaskData(bytes) + "\" float=\"1\"", false},
      {"floats said to be bytes", "data=\"" + MaskData(floats) + "\"", false},
      {"prefix larger than the data", "data=\"" + MaskData(floats, 64 << 20) + "\" float=\"1\"", false},
      {"prefix right, data short", "data=\"" + MaskData(floats.left(16), 32) + "\" float=\"1\"", false},
      {"not hexadecimal", "data=\"ZZ" + MaskData(floats).mid(2) + "\" float=\"1\"", false},
      {"empty", "data=\"\" float=\"1\"", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    OrderView view;
    SceneReader reader(&view);
    ASSERT_TRUE(reader.ReadScene(Put("m.scene", SmallScene(HandDrawn(c.attributes)))));
    Objects o;
    ReadObjects(reader, o);
    EXPECT_EQ(c.ok, o.roisOk);
    if (!c.ok)
    {
      // A refused mask must not leave a half-made ROI in the list.
      EXPECT_TRUE(o.rois.isEmpty());
      continue;
    }
    ASSERT_EQ(1, o.rois.size());
    std::vector<float> got(8);
    int offset[3], count = 0;
    // The mask comes back as floats whether it was stored as floats or as bytes, so one comparison
    // serves both good cases.
    o.rois[0]->GetVolumeMask(got.data(), offset, &count);
    EXPECT_EQ(mask, got);
    EXPECT_EQ(4, count);
    EXPECT_EQ(ROITypeHandDraw, o.rois[0]->GetType());
  }
}

// Scene files are outside input: values out of range read as absent, and nothing leaks or crashes.
TEST_F(SceneReaderTest, HostileValuesAreRefusedOrReadAsAbsent)
{
  using Check = std::function<void(SceneReader&, Objects&, OrderView&)>;
  struct Case
  {
    const char* name;
    QByteArray text;
    bool readable;
    Check check;
  };
  // Takes the numbers as text so that "nan" or an empty attribute can be passed.
  auto grid = [](const char* x, const char* y, const char* z, const char* vx)
  {
    return QByteArray(kHeader) + "<Scene version=\"2.2\"><Dimension x=\"" + x + "\" y=\"" + y + "\" z=\"" +
           z + "\" /><VoxelSize x=\"" + vx + "\" y=\"1\" z=\"1\" /></Scene>";
  };
  auto group = [](const QByteArray& body)
  { return SmallScene("<Tracks><Track name=\"g\" id=\"1\">" + body + "</Track></Tracks>"); };
  // The "cut short" text keeps 120 characters, which hold the complete grid and stop just after
  // "<Tracks><". A valid grid is thus not enough if the markup breaks off.
  const Case cases[] = {
      {"dimension 0", grid("0", "2", "2", "1"), false, nullptr},
      {"dimension -1", grid("2", "-1", "2", "1"), false, nullptr},
      {"dimension 40000", grid("2", "2", "40000", "1"), false, nullptr},
      {"dimension missing", grid("2", "", "2", "1"), false, nullptr},
      {"voxel nan", grid("2", "2", "2", "nan"), false, nullptr},
      {"voxel inf", grid("2", "2", "2", "inf"), false, nullptr},
      {"voxel 0", grid("2", "2", "2", "0"), false, nullptr},
      {"voxel negative", grid("2", "2", "2", "-1"), false, nullptr},
      {"not a scene", "<Other><Dimension x=\"2\" y=\"2\" z=\"2\" /></Other>", false, nullptr},
      {"cut short", SmallScene("<Tracks><Track name=\"g\" id=\"1\">").left(120), false, nullptr},
      {"codes 99 and sides 1e9",
       group("<ShadingMode value=\"99\" /><ColorCode value=\"99\" /><OdfColorCode value=\"99\" />"
             "<NumberOfSides value=\"1000000000\" /><ScalarIndex value=\"99\" />"),
       true,
       [](SceneReader&, Objects& o, OrderView&)
       {
         // A failing ASSERT leaves only this lambda, so the remaining cases still run.
         ASSERT_TRUE(o.groupsOk);
         // The codes fall back to 0 and are not clamped to the highest valid one.
         EXPECT_EQ(0, o.groups[0]->GetShadingMode());
         EXPECT_EQ(0, o.groups[0]->GetColorCode());
         EXPECT_EQ(0, o.groups[0]->m_nOdfColorCode);
         EXPECT_EQ(0, o.groups[0]->GetNumberOfSides());
         EXPECT_EQ(0, o.groups[0]->GetScalarIndex());
       }},
      {"skip out of range and nan radius",
       group("<Skip value=\"1e9\" enable=\"1\" /><Radius value=\"nan\" /><Saturation value=\"inf\" />"
             "<Length low=\"nan\" high=\"5\" />"),
       true,
       [](SceneReader&, Objects& o, OrderView&)
       {
         ASSERT_TRUE(o.groupsOk);
         EXPECT_EQ(0, o.groups[0]->GetSkip());
         EXPECT_EQ(0, o.groups[0]->GetRadius());
         // The Saturation element sets the brightness, which falls back to 1, not 0.
         EXPECT_EQ(1.0, o.groups[0]->GetBrightness());
         double length[2];
         o.groups[0]->GetLengthThreshold(length);
         // The two limits are judged separately: the nan becomes 0 while the 5 is kept.
         EXPECT_EQ(0, length[0]);
         EXPECT_EQ(5, length[1]);
       }},
      {"slice filter out of the grid",
       group("<Slice plane=\"7\" number=\"99999\" thickness=\"-4\" testmode=\"9\" enable=\"1\"/>"), true,
       [](SceneReader&, Objects& o, OrderView&)
       {
         ASSERT_TRUE(o.groupsOk);
         // The filter is still created; only its bad numbers are replaced by 0.
         ASSERT_EQ(1, o.groups[0]->GetSliceFilters().size());
         const TrackFilterBySlice* f = o.groups[0]->GetSliceFilters()[0];
         EXPECT_EQ(0, f->m_nPlane);
         EXPECT_EQ(0, f->m_nSlice);
         EXPECT_EQ(0, f->m_nThickness);
         EXPECT_EQ(0, f->m_nTestMode);
       }},
      {"forward track-group filter",
       SmallScene("<Tracks><Track name=\"a\" id=\"1\"><TrackFilter id=\"2\" low=\"0\" high=\"1\"/></Track>"
                  "<Track name=\"b\" id=\"2\" /></Tracks>"),
       true,
       [](SceneReader&, Objects& o, OrderView&)
       {
         // The filter in group 1 names group 2, which comes later in the file. The read is refused
         // as a whole, and the list must be left empty.
         EXPECT_FALSE(o.groupsOk);
         EXPECT_TRUE(o.groups.isEmpty());
       }},
      {"filter on a missing ROI", group("<ROI id=\"5\" />"), true,
       [](SceneReader&, Objects& o, OrderView&) { EXPECT_FALSE(o.groupsOk); }},
      {"ROI values out of range",
       SmallScene("<ROIs><ROI name=\"s\" type=\"Ball\" id=\"2\"><Center x=\"99999\" y=\"-5\" z=\"1\" />"
                  "<Radius value=\"1e300\" /><Color r=\"300\" g=\"0\" b=\"0\" /><Opacity value=\"nan\" />"
                  "<AnnotationPosition x=\"inf\" y=\"-2\" z=\"7\" /></ROI></ROIs>"),
       true,
       [](SceneReader&, Objects& o, OrderView&)
       {
         ASSERT_TRUE(o.roisOk);
         ROI* roi = o.rois[0];
         EXPECT_EQ(ROITypeSphere, roi->GetType());
         // An x of 99999 becomes 0, not the last voxel, and the valid z of 1 is kept. The type
         // "Ball" is read as a sphere.
         EXPECT_EQ(std::vector<int>({0, 0, 1}), std::vector<int>(roi->m_nCenter, roi->m_nCenter + 3));
         EXPECT_EQ(0, roi->m_dRadius);
         EXPECT_EQ(1.0, roi->m_dOpacity);
         // The infinite x does not spoil the rest of the position: z is still taken.
         EXPECT_EQ(7, roi->GetAnnotationActor()->GetPosition()[2]);
       }},
      {"unknown ROI type", SmallScene("<ROIs><ROI name=\"s\" type=\"Grid\" id=\"2\" /></ROIs>"), true,
       [](SceneReader&, Objects& o, OrderView&) { EXPECT_FALSE(o.roisOk); }},
      {"segmentation file missing",
       SmallScene("<Segmentations><Segmentation name=\"s\" id=\"1\"><ImageFile path=\"/nowhere/l.nii\" "
                  "rpath=\"l.nii\" rpath2=\"l.nii\" /></Segmentation></Segmentations>"),
       true,
       [](SceneReader&, Objects& o, OrderView&)
       {
         EXPECT_FALSE(o.segsOk);
         EXPECT_TRUE(o.segs.isEmpty());
       }},
      {"look-up codes out of range",
       SmallScene("<LookUpTable><DirectionScheme value=\"99\" /><DirectionVector value=\"-3\" />"
                  "<ScalarThreshold id=\"99999\" low=\"0\" high=\"1\" /></LookUpTable>"
                  "<Coordinate><Point000 id=\"99\" /><Annotation type=\"99\" /></Coordinate>"
                  "<BackgroundColor r=\"nan\" g=\"2\" b=\"0.5\" />"),
       true,
       [](SceneReader& r, Objects&, OrderView& v)
       {
         // Bad values inside the element do not make the getter fail; they only give way to the
         // fallback.
         EXPECT_TRUE(r.GetLookUpTable(&v));
         EXPECT_EQ(0, v.GetLookUpTable()->m_nDirectionScheme);
         EXPECT_EQ(0, v.GetLookUpTable()->GetDirectionVector());
         EXPECT_TRUE(r.GetCoordinate(&v));
         // The annotation type falls back to 1 here, unlike the codes that fall back to 0.
         EXPECT_EQ(1, v.GetCoordinateAnnotation());
         // Each channel is judged by itself: nan and 2 become 0, while 0.5 is kept.
         EXPECT_EQ(QColor::fromRgbF(0, 0, 0.5), r.GetBackgroundColor());
       }},
  };
  // Cameras that cannot look anywhere leave the camera as it was.
  const QByteArray cameras[] = {
      "<Camera><Position x=\"1\" y=\"1\" z=\"1\" /><FocalPoint x=\"1\" y=\"1\" z=\"1\" /><ViewUp x=\"0\" "
      "y=\"0\" z=\"1\" /></Camera>",
      "<Camera><Position x=\"0\" y=\"0\" z=\"5\" /><FocalPoint x=\"0\" y=\"0\" z=\"0\" /><ViewUp x=\"0\" "
      "y=\"0\" z=\"2\" /></Camera>",
      "<Camera><Position x=\"0\" y=\"0\" z=\"5\" /><FocalPoint x=\"0\" y=\"0\" z=\"0\" /><ViewUp x=\"0\" "
      "y=\"0\" z=\"0\" /></Camera>",
      "<Camera><Position x=\"nan\" y=\"0\" z=\"5\" /><FocalPoint x=\"0\" y=\"0\" z=\"0\" /><ViewUp x=\"0\" "
      "y=\"1\" z=\"0\" /></Camera>",
      "<Camera><Position x=\"0\" y=\"0\" z=\"5\" /><FocalPoint x=\"0\" y=\"0\" z=\"0\" /><ViewUp x=\"0\" "
      "z=\"1\" /></Camera>",
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    OrderView view;
    SceneReader reader(&view);
    ASSERT_EQ(c.readable, reader.ReadScene(Put("h.scene", c.text)));
    if (!c.readable || !c.check)
      continue;
    Objects o;
    ReadObjects(reader, o);
    c.check(reader, o, view);
  }
  // The five cameras fail for different reasons: position equal to focal point, view-up along the
  // line of sight, view-up of zero length, a nan in the position, and a view-up with no y
  // attribute.
  for (const QByteArray& body : cameras)
  {
    SCOPED_TRACE(body.toStdString());
    OrderView view;
    SceneReader reader(&view);
    ASSERT_TRUE(reader.ReadScene(Put("c.scene", SmallScene(body))));
    vtkNew<vtkCamera> camera;
    // A position that none of the scenes contains, so any partial change by the reader would show.
    camera->SetPosition(3, 4, 5);
    vtkCamera* cam = camera;
    EXPECT_FALSE(reader.GetCamera(cam));
    EXPECT_EQ(std::vector<double>({3, 4, 5}),
              std::vector<double>(camera->GetPosition(), camera->GetPosition() + 3));
  }
}

TEST_F(SceneReaderTest, PairsMakeGroupsWithFreshIds)
{
  OrderView view;
  SceneReader reader(&view);
  // A pair may name its ROIs by name or by id: "A" is a name and "2" is the id of B. The empty
  // item in the FileIDs list must not make the read fail.
  const QByteArray text = SmallScene(
      "<ROIs><ROI name=\"A\" type=\"Sphere\" id=\"1\" /><ROI name=\"B\" type=\"Disk\" id=\"2\" /></ROIs>"
      "<ROIPairs><ROIPair roi1=\"A\" roi2=\"2\" /><ROIPair roi1=\"A\" roi2=\"missing\" /></ROIPairs>"
      "<Tracks><Track name=\"\" id=\"5\"><ROI id=\"2\" enable=\"\"/><Cutter id=\"1\" direction=\"-1\" "
      "enable=\"0\"/>"
      "<FileIDs value=\"0,,7\" /></Track></Tracks>");
  ASSERT_TRUE(reader.ReadScene(Put("p.scene", text)));
  Objects o;
  ReadObjects(reader, o);
  ASSERT_TRUE(o.groupsOk);
  // One complete pair, stored as two entries in a row. The pair that names a missing ROI is
  // dropped without failing the read.
  ASSERT_EQ(2, o.pairs.size());
  ASSERT_EQ(2, o.groups.size());
  // A group with an empty name takes its id as its name.
  EXPECT_EQ("5", o.groups[0]->GetName().toStdString());
  ASSERT_EQ(1, o.groups[0]->GetROIFilters().size());
  // An empty enable attribute counts as enabled; the cutter's "0" switches it off.
  EXPECT_TRUE(o.groups[0]->GetROIFilters()[0]->IsEnabled());
  const QList<TrackFilter*> cutters = o.groups[0]->GetTrackFiltersByType(TrackFilterTypeROICutter);
  ASSERT_EQ(1, cutters.size());
  EXPECT_FALSE(cutters[0]->IsEnabled());
  EXPECT_EQ(-1, static_cast<TrackFilterByROICutter*>(cutters[0])->m_nCutDirection);
  // The pair becomes an extra group after those in the file, named after both ROIs and with one
  // filter for each. Its id must differ from the 5 already in use, since filters refer to groups
  // by id.
  EXPECT_EQ("A-B", o.groups[1]->GetName().toStdString());
  EXPECT_NE(5, o.groups[1]->GetID());
  EXPECT_EQ(2, o.groups[1]->GetROIFilters().size());
}
