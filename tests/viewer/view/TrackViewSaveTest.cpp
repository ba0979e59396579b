// Saving from the 3-D view: track groups in each format by filter and name, the remembered format,
// ROI masks and their round trip, save-all names, the statistics text.

#include "CoordinateMapper.h"
#include "FileKind.h"
#include "MapROIData.h"
#include "ScriptedPrompt.h"
#include "TrackFilter.h"
#include "TrackViewFixture.h"

#include <QDir>
#include <QSettings>

#include <array>
#include <cstring>
#include <map>

namespace
{

// Both directions go through UTF-8, as QString::fromStdString and toStdString define it, so a name
// such as "Bündel A" survives the trip between Qt text and std::string paths.
QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

std::string S(const QString& s)
{
  return s.toStdString();
}

// These four serve two ways: as the filter the scripted user picks, and as the text the dialog's
// filter list must start with. So they have to match the view's own filter strings letter for
// letter. In the order given here they correspond to the remembered format values 0, 1, 2 and 3.
const char* const kTrackFilter = "Track Files (*.trk)";
const char* const kNiftiFilter = "Nifti Files (*.nii)";
const char* const kVTKFilter = "VTK Files (*.vtk)";
const char* const kSTLFilter = "Stereo Lithography Files (*.stl)";

// All lines run along x. The two at y = 10.5 go from x = 0.5 to 18.5, while the last one stops at
// x = 9.5 and so never reaches the plane x = 10.
std::vector<FixtureTrack> Tracks()
{
  // Three bundles along x; the middle one crosses the plane x = 10 where the disk tests sit.
  return {LineX(5.5f, 5.5f, 0.5f, 18.5f, 1, 1), LineX(10.5f, 10.5f, 0.5f, 18.5f, 1, 1),
          LineX(10.5f, 11.5f, 0.5f, 18.5f, 1, 1), LineX(15.5f, 15.5f, 2.5f, 9.5f, 1, 1)};
}

// Shared setup for the tests on a 20 x 20 x 20 document: a view attached to it, a temporary
// folder, and a prompt that answers dialogs from a script and records what was asked. Tests queue
// answers in the prompt, call a save on the view, then check the recorded dialogs, the files on
// disk and the stored settings.
class TrackViewSaveTest : public ::testing::Test
{
protected:
  TrackViewSaveTest() : data(20, 20, 20, 1, 1, 1, Tracks(), 1, 1) {}

  void SetUp() override
  {
    // Comes first because the saves read and write QSettings through the default constructor. The
    // cancel test also counts on the remembered format being absent at the start.
    UseTestSettings();
    // A fatal failure here skips the test body but still runs TearDown, where resetting an empty
    // pointer does no harm.
    ASSERT_TRUE(data.Loaded());
    view = std::make_unique<ProbeView>();
    view->SetForceRender(1);
    data.Doc().AttachView(view.get());
  }
  // Destroys the view while the document it is attached to, the folder and the prompt still exist.
  void TearDown() override { view.reset(); }

  // The returned pointer is for the test to look at and pass on; no test deletes it. The name is
  // set before the group is added.
  TrackGroup* AddGroup(const QString& name)
  {
    TrackGroup* tg = view->InitializeNewTrackGroup(nullptr, false);
    tg->SetName(name);
    view->AddTrackGroup(tg);
    return tg;
  }

  // A hand-drawn ROI holding the voxels, added.
  ROI* AddDrawnROI(const QString& name, const std::vector<std::array<int, 3>>& voxels)
  {
    ROI* roi = view->InitializeNewROI();
    // The type is set before the voxels go in, and it also decides the saves: the tests below
    // expect a drawn ROI to be written and a ball to be passed over.
    roi->SetType(ROITypeHandDraw, true);
    for (const auto& v : voxels)
      roi->AddVoxel(v[0], v[1], v[2]);
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  // Gives the group a disk at (10, 10, 10) facing along x, which is what the complex volume save
  // looks for. The filter is handed over to the group but keeps a plain pointer to the ROI, so the
  // ROI has to outlive it. The update comes last, when both the ROI and the filter are in place.
  ROI* AddDisk(TrackGroup* tg)
  {
    ROI* roi = view->InitializeNewROI();
    const double normal[3] = {1, 0, 0};
    roi->SetROIDisk(10, 10, 10, 4, normal, 0, 90);
    roi->SetName("Disk 1");
    view->AddROI(roi, false);
    tg->AddFilter(std::unique_ptr<TrackFilter>(new TrackFilterByROI(roi)));
    view->MayUpdate(true);
    return roi;
  }

  // A name such as "missing/g.nii" points into a subfolder that no test creates, which is how the
  // tests provoke a failed write.
  QString File(const std::string& name) { return Q(dir.File(name)); }

  // Declared before the view so that it is also destroyed after it, even without TearDown.
  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
  TempDir dir;
  ScriptedPrompt prompt;
};

TEST_F(TrackViewSaveTest, SaveTrackGroupAsWritesTheTypeOfTheSuffixOrElseOfTheFilter)
{
  struct Case
  {
    const char* name;
    int format;     // the slot's argument
    int remembered; // stored before; -1 none
    // The filter that must head the dialog's list, which shows the format the dialog opens on. It
    // can differ from the one the user then picks.
    const char* firstFilter;
    const char* chosen;  // the filter the user picks
    const char* file;    // the name typed
    const char* written; // the file that must exist
    const char* kind;    // told by its bytes
    int rememberedAfter;
  };
  // The stored values are 0 for trk, 1 for nii, 2 for vtk and 3 for stl. "a.vtk" is written as vtk
  // and stores 2 although the track filter was chosen. "b.trk" does not win over the nifti filter:
  // it becomes "b.trk.nii" and stores 1. A format argument of 1 opens on nifti despite a
  // remembered 0, whereas an argument of 3 leaves the remembered 2 in charge.
  const Case cases[] = {
      {"vtk name under the track filter", -1, -1, kTrackFilter, kTrackFilter, "a.vtk", "a.vtk", "vtk", 2},
      {"trk name under the nifti filter", -1, -1, kTrackFilter, kNiftiFilter, "b.trk", "b.trk.nii", "nii", 1},
      {"hdr name is a volume, stored as nifti", -1, -1, kTrackFilter, kTrackFilter, "c.hdr", "c.hdr.nii",
       "nii", 1},
      {"plain name under the stl filter", -1, -1, kTrackFilter, kSTLFilter, "d", "d.stl", "stl", 3},
      {"remembered stl opens on track files", -1, 3, kTrackFilter, kTrackFilter, "e", "e.trk", "trk", 0},
      {"remembered volume opens on nifti", -1, 1, kNiftiFilter, kNiftiFilter, "f", "f.nii", "nii", 1},
      {"volume slot opens on nifti", 1, 0, kNiftiFilter, kTrackFilter, "g.nii", "g.nii", "nii", 1},
      {"stl slot value opens on the remembered", 3, 2, kVTKFilter, kVTKFilter, "h", "h.vtk", "vtk", 2},
      {"unknown filter means track file", -1, -1, kTrackFilter, "All (*)", "i.dat", "i.dat.trk", "trk", 0},
  };
  // The only group, since the save below passes nullptr and leaves the choice of group to the
  // view.
  AddGroup("g");
  // A matrix of its own: no reference volume is asked for.
  std::memset(data.Doc().m_header.voxel_to_ras, 0, sizeof(data.Doc().m_header.voxel_to_ras));
  // Ones on the zeroed diagonal give the identity. Without this the vtk rows would run into the
  // reference volume question that a later test covers.
  for (int k = 0; k < 4; ++k)
    data.Doc().m_header.voxel_to_ras[k][k] = 1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    QSettings settings;
    if (c.remembered < 0)
      settings.remove("RecentFile/TrackFormatToSave");
    else
      settings.setValue("RecentFile/TrackFormatToSave", c.remembered);
    // The record is emptied for each row, so the counts below speak of this save alone.
    prompt.asked.clear();
    // Each file dialog takes the next queued answer; with none left it counts as cancelled.
    prompt.fileAnswers = QStringList{File(c.file)};
    prompt.selectedFilterAnswer = c.chosen;
    view->SaveTrackGroupAs(nullptr, c.format, false);

    // Fatal on purpose: the lines after it index the first recorded dialog.
    ASSERT_EQ(prompt.Of("save").size(), 1);
    EXPECT_EQ(prompt.Of("save")[0].title, "Save Track");
    EXPECT_TRUE(prompt.Of("save")[0].text.startsWith(c.firstFilter)) << S(prompt.Of("save")[0].text);
    EXPECT_EQ(prompt.Of("save")[0].text.split(";;").size(), 4);
    // The kind is told from the contents, so a file with the right name but the wrong format
    // fails.
    EXPECT_EQ(FileKind(dir.File(c.written)), c.kind);
    // A fresh QSettings sees what the view stored, as instances for the same application share
    // their values within the process.
    EXPECT_EQ(QSettings().value("RecentFile/TrackFormatToSave").toInt(), c.rememberedAfter);
    EXPECT_TRUE(prompt.Of("information").isEmpty());
  }
}

TEST_F(TrackViewSaveTest, SaveTrackGroupAsReportsAFailedWriteAndStillRemembersTheType)
{
  AddGroup("g");
  // The suffix makes this a volume save even though the track filter is selected, hence the 1
  // expected at the end. An absent key would read as 0, so the 1 can only come from the failed
  // save.
  const QString path = File("missing/g.nii");
  prompt.fileAnswers = QStringList{path};
  prompt.selectedFilterAnswer = kTrackFilter;
  view->SaveTrackGroupAs();
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "Error");
  EXPECT_EQ(prompt.Of("information")[0].text, "Can not write to file " + path);
  EXPECT_EQ(QSettings().value("RecentFile/TrackFormatToSave").toInt(), 1);
}

TEST_F(TrackViewSaveTest, VTKWithoutAMatrixAsksForAReferenceAndCancelWritesNothing)
{
  AddGroup("g");
  // Starts from 0 so that a vtk save wrongly remembered after a cancel would show up as 2.
  QSettings().setValue("RecentFile/TrackFormatToSave", 0);
  struct Case
  {
    const char* name;
    QMessageBox::StandardButton answer;
    bool giveReference;
    bool written;
  };
  const Case cases[] = {
      {"cancel the question", QMessageBox::Cancel, false, false},
      {"cancel the reference", QMessageBox::Ok, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    prompt.questionAnswer = c.answer;
    // The save dialog uses up this single answer. In the second row the question is accepted, and
    // the dialog for the reference then finds no answer left and is cancelled.
    prompt.fileAnswers = QStringList{File("r.vtk")};
    prompt.selectedFilterAnswer = kVTKFilter;
    view->SaveTrackGroupAs();
    ASSERT_EQ(prompt.Of("question").size(), 1);
    EXPECT_EQ(prompt.Of("question")[0].title, "Select a reference volume");
    // The open dialog may appear only after the question was accepted.
    EXPECT_EQ(prompt.Of("open").size(), c.answer == QMessageBox::Ok ? 1 : 0);
    EXPECT_FALSE(FileExists(dir.File("r.vtk")));
    EXPECT_EQ(QSettings().value("RecentFile/TrackFormatToSave").toInt(), 0) << "unchanged";
  }
}

TEST_F(TrackViewSaveTest, NothingIsAskedWithoutAGroupOrADocumentAndCancelWritesNothing)
{
  // There is no group or ROI yet and nothing is passed in, so each of these must return before any
  // dialog.
  view->SaveTrackGroupAs();
  view->SaveTrackGroupEndPointsAs();
  view->SaveTrackGroupAsBrief();
  view->SaveTrackGroupAsComplexVolume();
  view->SaveROIAs();
  EXPECT_TRUE(prompt.asked.isEmpty());

  AddGroup("g");
  view->SaveTrackGroupAs(); // no answer: cancelled
  EXPECT_EQ(prompt.Of("save").size(), 1);
  // Unlike a failed write, a cancelled dialog leaves the remembered format untouched; here the key
  // must not even be created.
  EXPECT_FALSE(QSettings().contains("RecentFile/TrackFormatToSave"));
  EXPECT_TRUE(QDir(Q(dir.Path())).entryList(QDir::Files).isEmpty());

  // Never attached to a document, so both the single save and the save-all have to cope without
  // one.
  TrackView detached;
  prompt.asked.clear();
  detached.SaveTrackGroupAs();
  detached.SaveAllROIs(Q(dir.Path()), true);
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(TrackViewSaveTest, VolumeSavesFollowTheChosenFilter)
{
  TrackGroup* tg = AddGroup("g");
  struct Case
  {
    const char* name;
    bool vectorField;
    const char* chosen;
    const char* file;
    // Left empty for the unknown filter, where the loop has nothing to look for; the check after
    // the loop covers that row.
    std::vector<std::pair<const char*, const char*>> written; // file, kind
  };
  // The chosen filter decides the extension: "e.img" under the Analyze filter becomes "e.img.hdr".
  // A vector field gives two files, the second with "_vec" put before the extension, so "v.nii" is
  // joined by "v_vec.nii".
  const std::vector<Case> cases = {
      {"end points, img name, analyze", false, "Analyze Files (*.hdr)", "e.img", {{"e.img.hdr", "hdr"}}},
      {"end points, plain name, nifti", false, "Nifti Files (*.nii)", "p", {{"p.nii", "nii"}}},
      {"vector field, nifti", true, "Nifti Files (*.nii)", "v.nii", {{"v.nii", "nii"}, {"v_vec.nii", "nii"}}},
      {"end points, unknown filter", false, "Text (*.txt)", "t", {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{File(c.file)};
    prompt.selectedFilterAnswer = c.chosen;
    if (c.vectorField)
      view->SaveTrackGroupAsVectorField(tg);
    else
      view->SaveTrackGroupEndPointsAs(tg);
    ASSERT_EQ(prompt.Of("save").size(), 1);
    EXPECT_EQ(prompt.Of("save")[0].text, "Nifti Files (*.nii);;Analyze Files (*.hdr)");
    for (const auto& w : c.written)
      EXPECT_EQ(FileKind(dir.File(w.first)), w.second) << w.first;
    EXPECT_TRUE(prompt.Of("information").isEmpty());
  }
  EXPECT_FALSE(FileExists(dir.File("t"))) << "an unknown filter writes nothing";
}

TEST_F(TrackViewSaveTest, ComplexVolumeNeedsADiskAndWritesBothParts)
{
  TrackGroup* tg = AddGroup("g");
  // An answer is queued although no dialog is expected. If the view asked before checking for a
  // disk, it would have a path to write to, and the empty-folder check would notice.
  prompt.fileAnswers = QStringList{File("c.nii")};
  view->SaveTrackGroupAsComplexVolume(tg);
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "Error");
  EXPECT_EQ(prompt.Of("information")[0].text, "No disk ROI in this track group.");
  EXPECT_TRUE(prompt.Of("save").isEmpty());
  EXPECT_TRUE(QDir(Q(dir.Path())).entryList(QDir::Files).isEmpty());

  // The same group passes once it has a disk, so the missing disk was the only obstacle.
  AddDisk(tg);
  struct Case
  {
    const char* name;
    const char* file;
    const char* real;
    const char* imaginary;
  };
  // The imaginary part gets "_i" before the extension, also when the extension was not typed:
  // "plain" leads to "plain.nii" and "plain_i.nii".
  const Case cases[] = {
      {"nii name", "c.nii", "c.nii", "c_i.nii"},
      // The NIfTI writer gives a name without extension its ".nii".
      {"plain name", "plain", "plain.nii", "plain_i.nii"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{File(c.file)};
    view->SaveTrackGroupAsComplexVolume(tg);
    EXPECT_TRUE(prompt.Of("information").isEmpty());
    EXPECT_EQ(FileKind(dir.File(c.real)), "nii");
    EXPECT_EQ(FileKind(dir.File(c.imaginary)), "nii");
  }

  prompt.asked.clear();
  const QString unwritable = File("missing/c.nii");
  prompt.fileAnswers = QStringList{unwritable};
  view->SaveTrackGroupAsComplexVolume(tg);
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text, "Can not write to file " + unwritable);
}

TEST_F(TrackViewSaveTest, BriefIsTheGroupsLineAndAnUnopenableFileIsReported)
{
  TrackGroup* tg = AddGroup("g");
  // Two answers for two saves: the first path can be opened, the second lies in a folder that does
  // not exist.
  prompt.fileAnswers = QStringList{File("brief.txt"), File("missing/brief.txt")};
  view->SaveTrackGroupAsBrief(tg);
  // The expected text is taken from the group itself, so this checks that the line is written
  // whole with one newline, not how it is worded.
  EXPECT_EQ(ReadWholeFile(dir.File("brief.txt")), S(tg->GetBriefString()) + "\n");
  EXPECT_TRUE(prompt.Of("information").isEmpty());
  view->SaveTrackGroupAsBrief(tg);
  ASSERT_EQ(prompt.Of("information").size(), 1);
  // This message carries no path, unlike the one for track files and volumes.
  EXPECT_EQ(prompt.Of("information")[0].text, "Can not write to file");
}

TEST_F(TrackViewSaveTest, SaveAllTrackGroupsKeepsNamesInTheFolderAndApartFromEachOther)
{
  // The third "dup" is added after another group, so numbering has to look at all names used in
  // the pass and not just the previous one. Slash and backslash each become an underscore, which
  // keeps "a/b\c" from naming a subfolder.
  AddGroup("dup");
  AddGroup("dup");
  AddGroup("a/b\\c");
  AddGroup("dup");
  ASSERT_TRUE(view->SaveAllTrackGroups(Q(dir.Path()), 0));
  for (const char* name : {"dup.trk", "dup_2.trk", "dup_3.trk", "a_b_c.trk"})
    EXPECT_EQ(FileKind(dir.File(name)), "trk") << name;
  // Exactly one file per group: nothing was overwritten and nothing extra was left behind.
  EXPECT_EQ(QDir(Q(dir.Path())).entryList(QDir::Files).size(), 4);
  // A new pass starts over: the same names are replaced, not numbered on.
  ASSERT_TRUE(view->SaveAllTrackGroups(Q(dir.Path()), 1));
  for (const char* name : {"dup.nii", "dup_2.nii", "dup_3.nii", "a_b_c.nii"})
    EXPECT_EQ(FileKind(dir.File(name)), "nii") << name;
}

// ---------------------------------------------------------------- ROIs

// The ROI's marked grid voxels, in grid order.
std::vector<std::array<int, 3>> MarkedVoxels(const ROIData& roi)
{
  // Scanning the grid with x fastest and z slowest gives a fixed order, whatever order the voxels
  // were drawn in, so two results can be compared directly. For example (11, 9, 0) comes out
  // before (2, 2, 3), because its z is lower.
  std::vector<std::array<int, 3>> out;
  for (int z = 0; z < roi.m_nDim[2]; ++z)
    for (int y = 0; y < roi.m_nDim[1]; ++y)
      for (int x = 0; x < roi.m_nDim[0]; ++x)
      {
        const int v[3] = {x, y, z};
        if (roi.IsVoxelIn(v))
          out.push_back({x, y, z});
      }
  return out;
}

// A document whose data were recorded in another voxel order and orientation.
class ROIRoundTripTest : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    UseTestSettings();
    // The parameter is used both as the voxel order in the track header and as the key for the
    // matching orientation below.
    const std::string order = GetParam();
    // The three dimensions differ, as do the voxel sizes, so a mix-up of axes could not go
    // unnoticed.
    TRACK_HEADER h = MakeTrackHeader(12, 10, 8, 1, 1.5f, 2, 0, 0, order.c_str());
    // The six numbers are the directions of the first and second image axis in patient
    // coordinates, where plus means left and posterior. RAS therefore negates both axes and LAS
    // only the second.
    static const std::map<std::string, std::array<float, 6>> orientations = {
        {"LPS", {1, 0, 0, 0, 1, 0}}, {"RAS", {-1, 0, 0, 0, -1, 0}}, {"LAS", {1, 0, 0, 0, -1, 0}}};
    // The lookup throws for an order that is not in the table, so a new test parameter needs an
    // entry there as well.
    std::memcpy(h.image_orientation_patient, orientations.at(order).data(),
                sizeof(h.image_orientation_patient));
    const std::string path = dir.File("tracks.trk");
    ASSERT_TRUE(WriteTrackFile(path, h, {LineX(2, 2, 1, 9)}));
    // Loading reports success as 0.
    ASSERT_EQ(LoadTrackFile(doc, path), 0);
    view = std::make_unique<ProbeView>();
    doc.AttachView(view.get());
  }
  void TearDown() override { view.reset(); }

  TempDir dir;
  TrackDoc doc;
  std::unique_ptr<ProbeView> view;
  ScriptedPrompt prompt;
};

TEST_P(ROIRoundTripTest, SavedMaskReadsBackOnTheSameVoxels)
{
  ROI* roi = view->InitializeNewROI();
  roi->SetType(ROITypeHandDraw, true);
  // The points reach the borders of the 12 x 10 x 8 grid. After the move by one along x, (10, 9,
  // 0) becomes (11, 9, 0), the last column and row, and all four are still inside, which the count
  // of 4 below relies on.
  for (const auto& v : std::vector<std::array<int, 3>>{{1, 2, 3}, {2, 2, 3}, {10, 9, 0}, {0, 0, 7}})
    roi->AddVoxel(v[0], v[1], v[2]);
  // Moved after drawing: the save bakes the move in.
  const int delta[3] = {1, 0, 0};
  roi->Offset(delta, false);
  view->AddROI(roi, false);
  // Taken after the move, so these are the places where the voxels are seen and not where they
  // were drawn.
  const auto expected = MarkedVoxels(*roi);
  ASSERT_EQ(expected.size(), 4u);
  // Created after the ROI was added, so that only the signal from the save is counted.
  QSignalSpy edited(view.get(), &TrackView::ROIEdited);

  const QString path = Q(dir.File("mask.nii"));
  view->DoSaveROI(roi, path);
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_EQ(roi->GetFileName(), path);
  EXPECT_FALSE(roi->m_bModified);
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(MarkedVoxels(*roi), expected) << "the baked offset keeps the voxels in place";

  // Read back as the file stores it, then carried from the data's voxel order to the view's.
  CoordinateMapper toFile(true);
  // This mapper serves only to learn the dimensions and voxel size of the grid in the file's
  // order. No voxels go through it.
  toFile.SetInputVolumeInfo(doc.m_nDim, doc.m_fVoxelSize);
  toFile.SetInputOrder("LPS");
  toFile.SetOutputOrder(GetParam());
  toFile.Update();
  int fileDim[3];
  float fileVoxel[3];
  toFile.GetOutputVolumeInfo(fileDim, fileVoxel);
  // Built on the file's grid rather than the view's, since the mask is loaded here without any
  // reordering.
  ROI stored(fileDim, fileVoxel);
  ASSERT_TRUE(stored.Load(path.toLocal8Bit().constData(), 0.5f, 1.5f));
  CoordinateMapper back(true);
  back.SetInputVolumeInfo(fileDim, fileVoxel);
  back.SetInputOrder(GetParam());
  back.SetOutputOrder("LPS");
  back.Update();
  // For LPS the input and output orders are the same, so a plain copy can stand in for the
  // mapping. Either way the result is a new ROI owned by the pointer, separate from the one on the
  // stack.
  std::unique_ptr<ROI> loaded(back.NeedMapping() ? MapROIData(back, &stored) : new ROI(&stored));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(MarkedVoxels(*loaded), expected);
}

// LPS is the order the view uses and so the plain case; RAS flips two axes and LAS one.
INSTANTIATE_TEST_SUITE_P(VoxelOrders, ROIRoundTripTest, ::testing::Values("LPS", "RAS", "LAS"));

TEST_F(TrackViewSaveTest, AFailedROISaveKeepsThePathAndTheEdits)
{
  ROI* roi = AddDrawnROI("r", {{3, 3, 3}});
  view->DoSaveROI(roi, File("r.nii"));
  // Edits the ROI after a good save, so there are both a known path and an unsaved change for the
  // failing save to preserve.
  roi->AddVoxel(4, 3, 3);
  ASSERT_TRUE(roi->m_bModified);
  QSignalSpy edited(view.get(), &TrackView::ROIEdited);
  view->DoSaveROI(roi, File("missing/r.nii"));
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "Error");
  EXPECT_EQ(prompt.Of("information")[0].text, "Can not save ROI to file.");
  EXPECT_EQ(roi->GetFileName(), File("r.nii"));
  EXPECT_TRUE(roi->m_bModified);
  EXPECT_EQ(edited.count(), 1) << "announced in both cases";
}

TEST_F(TrackViewSaveTest, SaveROIAsKeepsKnownExtensionsAndOnlyTakesDrawnROIs)
{
  struct Case
  {
    const char* typed;
    const char* written;
    const char* kind;
  };
  // Typed extensions of NIfTI and of an Analyze header are kept, also the two-part ".nii.gz".
  // "d.img" leads to its header "d.hdr", and an extension that is not recognised stays in the name
  // with ".nii" added.
  const Case cases[] = {
      {"a.nii.gz", "a.nii.gz", "gz"}, {"b", "b.nii", "nii"},           {"c.hdr", "c.hdr", "hdr"},
      {"d.img", "d.hdr", "hdr"},      {"e.mask", "e.mask.nii", "nii"},
  };
  // One ROI serves all rows. From the second row on it already has a file, and saving under a new
  // name must still ask.
  ROI* roi = AddDrawnROI("r", {{3, 3, 3}});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.typed);
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{File(c.typed)};
    view->SaveROIAs(roi);
    ASSERT_EQ(prompt.Of("save").size(), 1);
    EXPECT_EQ(prompt.Of("save")[0].title, "Save ROI");
    EXPECT_EQ(prompt.Of("save")[0].text, "Nifti Files (*.nii *.nii.gz);;Analyze Files (*.hdr)");
    EXPECT_EQ(FileKind(dir.File(c.written)), c.kind);
  }

  // With a file the ROI goes back to it without asking.
  prompt.asked.clear();
  roi->AddVoxel(5, 5, 5);
  view->SaveROI(roi);
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_FALSE(roi->m_bModified);

  // A ball is defined by its shape and not by drawn voxels, so neither kind of save may even open
  // a dialog for it.
  ROI* sphere = view->InitializeNewROI();
  sphere->SetROIBall(8, 8, 8, 2);
  view->AddROI(sphere, false);
  view->SaveROI(sphere);
  view->SaveROIAs(sphere);
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(TrackViewSaveTest, SaveAllROIsChoosesTheROIsAndTheirPaths)
{
  const QString own = File("own.nii");
  ROI* drawnWithFile = AddDrawnROI("with file", {{1, 1, 1}});
  view->DoSaveROI(drawnWithFile, own);
  drawnWithFile->AddVoxel(2, 1, 1); // unsaved again
  ROI* drawnNew = AddDrawnROI("new", {{3, 3, 3}});
  // Would climb out of the folder if used as a path. With the slash replaced it becomes
  // ".._up.nii".
  ROI* slashed = AddDrawnROI("../up", {{4, 4, 4}});
  ROI* dupA = AddDrawnROI("dup", {{5, 5, 5}});
  ROI* dupB = AddDrawnROI("dup", {{6, 6, 6}});
  ROI* drawnSaved = AddDrawnROI("saved", {{7, 7, 7}});
  // The file name differs from the ROI's name on purpose, so the later pass shows that new names
  // come from the ROI.
  view->DoSaveROI(drawnSaved, File("saved elsewhere.nii"));
  ROI* sphere = view->InitializeNewROI();
  sphere->SetROIBall(8, 8, 8, 2);
  sphere->SetName("sphere");
  view->AddROI(sphere, false);

  const std::string out = dir.File("out");
  ASSERT_TRUE(QDir().mkpath(Q(out)));
  const QString folder = Q(out);
  // With false, unsaved drawn ROIs are written: to their own file if they have one, otherwise into
  // the folder under their name.
  view->SaveAllROIs(folder, false);
  EXPECT_EQ(drawnWithFile->GetFileName(), own) << "back to its own file";
  EXPECT_EQ(drawnNew->GetFileName(), folder + "/new.nii");
  EXPECT_EQ(slashed->GetFileName(), folder + "/.._up.nii") << "a name stays one file name";
  EXPECT_EQ(dupA->GetFileName(), folder + "/dup.nii");
  EXPECT_EQ(dupB->GetFileName(), folder + "/dup_2.nii");
  EXPECT_EQ(drawnSaved->GetFileName(), File("saved elsewhere.nii")) << "nothing unsaved";
  EXPECT_TRUE(sphere->GetFileName().isEmpty());
  // The four are new, .._up, dup and dup_2; the ROI with its own file went back there. Hidden
  // files are included because a name starting with a dot counts as hidden on Unix.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
  for (ROI* roi : {drawnWithFile, drawnNew, slashed, dupA, dupB})
  {
    EXPECT_EQ(FileKind(S(roi->GetFileName())), "nii") << S(roi->GetName());
    EXPECT_FALSE(roi->m_bModified);
  }

  // New names: every drawn ROI (saved or not) into the folder, still apart.
  const std::string renamed = dir.File("renamed");
  ASSERT_TRUE(QDir().mkpath(Q(renamed)));
  prompt.fileAnswers = QStringList{Q(renamed)};
  view->SaveAllROIWithNewNames();
  ASSERT_EQ(prompt.Of("folder").size(), 1);
  EXPECT_EQ(prompt.Of("folder")[0].title, "Select Path to Save to");
  EXPECT_EQ(prompt.Of("folder")[0].dir, QDir::currentPath()) << "no main window: the current folder";
  EXPECT_EQ(drawnWithFile->GetFileName(), Q(renamed) + "/with file.nii");
  EXPECT_EQ(drawnSaved->GetFileName(), Q(renamed) + "/saved.nii");
  // Four as before plus "with file" and "saved", which the first pass kept out of the folder. The
  // ball is still left out.
  EXPECT_EQ(QDir(Q(renamed)).entryList(QDir::Files | QDir::Hidden).size(), 6);
  EXPECT_TRUE(prompt.Of("information").isEmpty());
}

// ---------------------------------------------------------------- Statistics

TEST_F(TrackViewSaveTest, ExportAllStatsWritesOneBlockPerGroup)
{
  const QString path = File("stats.txt");
  EXPECT_TRUE(view->ExportAllStats(path));
  EXPECT_EQ(ReadWholeFile(S(path)), "") << "no groups, an empty file";

  // Adds the fourth measure, listed as "fa" after the length, the property and the scalar. It is
  // attached before the groups are created.
  ASSERT_NE(data.AttachImage("fa.nii"), nullptr);
  TrackGroup* a = AddGroup("Bündel A");
  TrackGroup* b = AddGroup("B");
  // Known figures, so the text is exact. Measures: Length, property0, scalar0, fa.
  a->m_nNumberOfShownTracks = 1200;
  a->m_nNumberOfVoxels = 5300;
  // Chosen for the four decimals of the output: 1234.56789 rounds up to 1234.5679, and a deviation
  // of 0.00004 disappears into 0.0000.
  a->m_vecStatsMean = {45.123, 2, -0.5, 1234.56789};
  a->m_vecStatsSD = {12, 0, 0.25, 0.00004};
  b->m_nNumberOfShownTracks = 0;
  b->m_nNumberOfVoxels = 0;
  b->m_vecStatsMean = {1, 2, 3};
  b->m_vecStatsSD = {0.5}; // shorter than the means: one line
  EXPECT_TRUE(view->ExportAllStats(path));
  // Only the length carries a unit. Each block ends with an empty line, the last one too, and
  // group B stops after one measure because it has one deviation for three means.
  EXPECT_EQ(ReadWholeFile(S(path)), "TrackGroup: Bündel A\n"
                                    "Track count: 1200\n"
                                    "Voxel count: 5300\n"
                                    "Mean values:\n"
                                    "Length: 45.1230 +/- 12.0000 mm\n"
                                    "property0: 2.0000 +/- 0.0000\n"
                                    "scalar0: -0.5000 +/- 0.2500\n"
                                    "fa: 1234.5679 +/- 0.0000\n"
                                    "\n"
                                    "TrackGroup: B\n"
                                    "Track count: 0\n"
                                    "Voxel count: 0\n"
                                    "Mean values:\n"
                                    "Length: 1.0000 +/- 0.5000 mm\n"
                                    "\n");

  EXPECT_FALSE(view->ExportAllStats(File("missing/stats.txt")));
}

} // namespace
