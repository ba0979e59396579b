// Scenes into the 3-D view: a whole scene written from one view and loaded into a fresh one, scenes
// that cannot be applied, the camera alone, and single ROIs or track groups picked out of a scene.

#include "SceneFixture.h"

#include "LookUpTable.h"
#include "SceneObjectSelectDialog.h"
#include "ScriptedPrompt.h"

#include <QLabel>
#include <QPointer>
#include <QTreeWidget>

#include <algorithm>
#include <set>

namespace
{

// What a view shows of its scene objects, comparable between two views.
struct Summary
{
  std::vector<std::string> groups; // name, id and filter types
  std::vector<std::string> rois;   // name, id and type
  std::vector<std::string> segmentations;
  // The vectors compare element by element, so two views match only when their objects also stand
  // in the same order.
  bool operator==(const Summary& o) const
  {
    return groups == o.groups && rois == o.rois && segmentations == o.segmentations;
  }
};

// Gives one token per filter, in the group's filter order: the type number, then "+" for enabled
// or "-" for disabled, then a space. Type 6 on and type 5 off give "6+ 5- ". The space after the
// last token stays, so expected strings must end with it too.
std::string FilterTypes(TrackGroup* tg)
{
  std::string out;
  for (TrackFilter* f : tg->GetFilters())
    out += std::to_string(f->GetType()) + (f->m_bEnabled ? "+" : "-") + " ";
  return out;
}

// Flattens the objects to text such as "C#103: 6+ 5- ". The result holds no pointers, so it can
// still be compared after the view it came from is gone.
Summary Summarize(const TrackView& view)
{
  Summary s;
  for (TrackGroup* tg : view.GetTrackGroups())
    s.groups.push_back(tg->GetName().toStdString() + "#" + std::to_string(tg->GetID()) + ": " +
                       FilterTypes(tg));
  for (ROI* roi : view.GetROIs())
    s.rois.push_back(roi->GetName().toStdString() + "#" + std::to_string(roi->GetID()) + " type " +
                     std::to_string(roi->m_nType));
  for (Segmentation* seg : view.GetSegmentations())
    s.segmentations.push_back(seg->GetName().toStdString() + "#" + std::to_string(seg->GetID()));
  return s;
}

// Returns the text from the first opening tag up to, but not including, the closing tag. The
// opening tag must carry no attributes to be found. An empty result means that one of the tags is
// missing, since a found section at least contains its opening tag.
std::string Section(const std::string& text, const std::string& name)
{
  const size_t a = text.find("<" + name + ">");
  const size_t b = text.find("</" + name + ">");
  return a == std::string::npos || b == std::string::npos ? std::string() : text.substr(a, b - a);
}

// Each test starts with a built view, the scene file written from it and the text of that file.
// Tests of bad or altered scenes edit a copy of the text, write it under another name and load
// that.
class TrackViewSceneTest : public ::testing::Test
{
protected:
  // The order matters: the moving values are fixed and track building has ended before the scene
  // is written, so the file describes a settled view. The text is read back from the file, so
  // later edits work on exactly what the writer produced.
  void SetUp() override
  {
    fx = std::make_unique<SceneFixture>();
    ASSERT_TRUE(fx->Build());
    fx->FixMovingValues();
    ASSERT_TRUE(WaitFor([this] { return !fx->view->IsTrackBeingBuilt(); }));
    scenePath = fx->Dir() + "/scene/full.scene";
    QDir().mkpath(fx->Dir() + "/scene");
    ASSERT_TRUE(SceneWriter(fx->view.get()).WriteWholeScene(scenePath, false));
    sceneText = ReadText(scenePath);
  }

  // A second view on the fixture's document.
  std::unique_ptr<ProbeView> FreshView()
  {
    // The new view shares the document with the fixture's own view, so a load through it that
    // replaces images or the grid is seen by both. The caller owns the view, and as a local of the
    // test body it is destroyed before the fixture and its document.
    auto view = std::make_unique<ProbeView>();
    fx->data.Doc().AttachView(view.get());
    return view;
  }

  QString WriteScene(const QString& name, const std::string& text)
  {
    // A failed write is only recorded, because a fatal assertion cannot be used in a function that
    // returns a value. The path is returned either way. A second call with the same name replaces
    // the earlier file.
    const QString path = fx->Dir() + "/scene/" + name;
    EXPECT_TRUE(WriteText(path, QByteArray::fromStdString(text)));
    return path;
  }

  // Tests may reset the view inside the fixture while its document lives on for a fresh view to
  // attach to.
  std::unique_ptr<SceneFixture> fx;
  QString scenePath;
  // Serves as the template for altered scenes. Tests change copies and leave this one as written,
  // so offsets found in it also hold in a fresh copy.
  std::string sceneText;
};

// Makes a round trip: record what the first view shows, load its scene into a second view and
// compare, then write the second view out and compare the two texts section by section.
TEST_F(TrackViewSceneTest, AWrittenSceneLoadsIntoAFreshViewWithTheSameObjectsAndSettings)
{
  // Everything to be compared is copied out here, before the writing view is destroyed.
  const Summary before = Summarize(*fx->view);
  double position[3], focal[3];
  fx->view->GetCamera()->GetPosition(position);
  fx->view->GetCamera()->GetFocalPoint(focal);
  const int scheme = fx->view->GetLookUpTable()->m_nDirectionScheme;
  // The fresh view replaces the images of the document: the writing view must not hold them then.
  fx->view.reset();

  auto view = FreshView();
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  // Set to a known value so that the check after the load can tell a restored flag from one left
  // on.
  view->m_bForceRender = false;
  ASSERT_TRUE(view->LoadScene(scenePath));
  EXPECT_FALSE(view->IsVolumeRemapped());
  EXPECT_FALSE(view->m_bForceRender) << "restored after the load";
  // Tracks are still being built when the load returns, so the groups are examined only after this
  // wait.
  ASSERT_TRUE(WaitFor([&] { return !view->IsTrackBeingBuilt(); }));

  // What the scene holds: no mean-track group, no grid ROI (nor C's filter on it, nor D's on the mean).
  EXPECT_EQ(Summarize(*view).segmentations, before.segmentations);
  // Spelled out instead of taken from the writing view, because filters on objects left out of the
  // scene are missing here. Order counts: C comes before A, whose group filter reads C.
  const std::vector<std::string> groups = {"C#103: 6+ 5- 11+ 0+ 3+ 3+ ", "A#101: 6+ 5+ 11+ 0+ 2+ 3+ 8+ 7+ ",
                                           "B#102: 6+ 5- 11+ 0+ 3+ 3+ ", "D#105: 6+ 5- 11+ 0+ "};
  EXPECT_EQ(Summarize(*view).groups, groups);
  std::vector<std::string> rois = before.rois;
  // The grid ROI is the one difference allowed; the remaining ROIs must match in name, identifier,
  // type and order.
  rois.erase(std::remove(rois.begin(), rois.end(), "grid roi#17 type 5"), rois.end());
  EXPECT_EQ(Summarize(*view).rois, rois);
  ASSERT_EQ(fx->data.Doc().m_listImages.size(), 1);
  EXPECT_EQ(view->GetCurrentImageData(), fx->data.Doc().m_listImages.first());
  ASSERT_FALSE(view->GetTrackGroups().isEmpty());
  EXPECT_EQ(view->GetCurrentTrackGroup(), view->GetTrackGroups().first());
  TrackGroup* a = view->GetTrackGroup(101);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->GetTrackGroupFilters().size(), 1);
  // Compares addresses, so an equal-looking group in another view would not pass.
  EXPECT_EQ(a->GetTrackGroupFilters().first()->GetTrackGroup(), view->GetTrackGroup(103))
      << "A filters on the C of this view";
  double p[3], f[3];
  view->GetCamera()->GetPosition(p);
  view->GetCamera()->GetFocalPoint(f);
  for (int k = 0; k < 3; ++k)
  {
    // The camera went through text in the scene file, so its coordinates are compared with a
    // tolerance.
    EXPECT_NEAR(p[k], position[k], 1e-4);
    EXPECT_NEAR(f[k], focal[k], 1e-4);
  }
  EXPECT_EQ(view->GetLookUpTable()->m_nDirectionScheme, scheme);
  EXPECT_EQ(view->GetBackgroundColor(), QColor::fromRgbF(0.25, 0.5, 1));
  // Landmarks must point at the ROIs this view loaded. Finding them by 12 and 15 also shows that
  // the identifiers survived the load.
  EXPECT_EQ(view->GetCoordinateLandmark(0), view->GetROI(12));
  EXPECT_EQ(view->GetCoordinateLandmark(1), view->GetROI(15));

  // Written again, the groups, ROIs and landmarks read the same.
  const QString again = fx->Dir() + "/scene/again.scene";
  for (TrackGroup* tg : view->GetTrackGroups())
    tg->GetAnnotationActor()->SetPosition(0, 0, 0);
  ASSERT_TRUE(SceneWriter(view.get()).WriteWholeScene(again, false));
  const std::string text = ReadText(again);
  // Not compared: label positions, the current group (the first one after a load), the threshold that a
  // group filter takes from its source group's tracks (C lost its filter on the grid ROI) and the
  // private copy of the unsaved mask (named by window).
  auto comparable = [](std::string s)
  {
    // The character classes stop at the end of the tag or at the closing quote, so no removal runs
    // on into the next element or attribute.
    return QString::fromStdString(s)
        .remove(QRegularExpression("<AnnotationPosition[^>]*>"))
        .remove(QRegularExpression("<CurrentIndex[^>]*>"))
        .remove(QRegularExpression("(<TrackFilter[^>]*) high=\"[^\"]*\""))
        .remove(QRegularExpression("unsaved_rois/[^\"]*"))
        .toStdString();
  };
  EXPECT_EQ(comparable(Section(text, "Tracks")), comparable(Section(sceneText, "Tracks")));
  EXPECT_EQ(comparable(Section(text, "ROIs")), comparable(Section(sceneText, "ROIs")));
  // These two sections hold nothing that varies between the views, so they are compared without
  // any removal.
  EXPECT_EQ(Section(text, "Coordinate"), Section(sceneText, "Coordinate"));
  EXPECT_EQ(Section(text, "LookUpTable"), Section(sceneText, "LookUpTable"));
}

// The images of a scene load in "Map" order, each current as it comes; "CurrentIndex" then picks one
// of them only when it names one.
TEST_F(TrackViewSceneTest, TheCurrentImageIndexPicksAnImageOnlyWhenItNamesOne)
{
  // The volumes have 8 x 8 x 8 = 512 voxels, which is the number of values passed below, and the
  // scene's dimension of 8. Each volume is constant: 10, 20 and 30 for i = 0, 1 and 2.
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {8, 8, 8};
  QString maps;
  for (int i = 0; i < 3; ++i)
  {
    const std::string path =
        WriteVolumeFixture(fx->data.Dir().File("map" + std::to_string(i)), VolumeForm::Nii, spec,
                           std::vector<double>(512, 10.0 * (i + 1)));
    ASSERT_FALSE(path.empty());
    maps += QString("<Map path=\"%1\" rpath=\"x.nii\" rpath2=\"x.nii\" window=\"10\" level=\"%2\" />\n")
                .arg(QString::fromStdString(path))
                .arg(i);
  }
  // The range found here starts at the opening tag and ends just before the closing one. The
  // replacement text therefore begins with its own opening tag and leaves out the closing tag,
  // which stays in the scene.
  const size_t from = sceneText.find("<Image>");
  const size_t to = sceneText.find("</Image>");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);

  struct Case
  {
    const char* index; // null: no "CurrentIndex"
    int current;       // the image current after the load, by "Map" order
  };
  const Case cases[] = {
      {nullptr, 0},
      {"0", 0},
      {"1", 1},
      {"2", 2},
      // Naming no image: the last one loaded stays current.
      {"-1", 2},
      {"3", 2},
      {"40", 2},
  };
  fx->view.reset();
  // One view takes all the cases in turn, so each load must replace the three images of the load
  // before. If they were added instead, the second case would find six.
  auto view = FreshView();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.index ? c.index : "absent");
    QString image = "<Image>\n" + maps;
    if (c.index)
      image += QString("<CurrentIndex value=\"%1\" />\n").arg(c.index);
    std::string text = sceneText;
    text.replace(from, to - from, image.toStdString());
    ASSERT_TRUE(view->LoadScene(WriteScene("images.scene", text)));
    const QList<ImageData*> images = fx->data.Doc().m_listImages;
    // Fatal on a mismatch, because the cases index into this list up to 2.
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(view->GetCurrentImageData(), images[c.current]);
  }
}

// However a scene fails, and on whichever grid, the view keeps the very objects it had and the document
// its grid: nothing is deleted or remapped before the scene is known to load whole.
TEST_F(TrackViewSceneTest, AHostileOrFailedSceneLeavesTheOldObjectsInPlace)
{
  // Cuts out the first occurrence only, so a single object loses its identifier. A piece that is
  // not found is reported and the text comes back unchanged.
  auto without = [&](const std::string& piece)
  {
    std::string t = sceneText;
    const size_t at = t.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? t : t.erase(at, piece.size());
  };
  // Works on its own copy and changes every occurrence, unlike the cut above. It first checks that
  // there is something to change, since an edit without effect would leave a scene that loads.
  auto replaced = [](std::string text, const QString& from, const QString& to)
  {
    EXPECT_NE(text.find(from.toStdString()), std::string::npos) << from.toStdString();
    return QString::fromStdString(text).replace(from, to).toStdString();
  };
  // The label volume moved away since the scene was written.
  const std::string segmentationGone = replaced(sceneText, "labels.nii", "gone.nii");
  // A voxel size of 1.5 against the document's 1 would call for a remap. The cases using it show
  // that the failure is found before that remap takes place.
  auto onOtherGrid = [&](const std::string& text)
  { return replaced(text, "<VoxelSize x=\"1\"", "<VoxelSize x=\"1.5\""); };
  struct Case
  {
    const char* name;
    std::string text; // empty: no file at all
  };
  const Case cases[] = {
      {"no file", ""},
      {"not XML", "no scene here\n"},
      {"grid of zero voxels",
       QString::fromStdString(sceneText).replace("<Dimension x=\"8\"", "<Dimension x=\"0\"").toStdString()},
      {"an ROI without an identifier", without(" id=\"12\"")},
      {"a track group without an identifier", without(" id=\"103\"")},
      {"a segmentation that is gone", segmentationGone},
      {"a segmentation that is gone, on another grid", onOtherGrid(segmentationGone)},
      {"an ROI without an identifier, on another grid", onOtherGrid(without(" id=\"12\""))},
      {"a label volume that does not fit the scene's grid",
       replaced(sceneText, "<Dimension x=\"8\"", "<Dimension x=\"9\"")},
  };
  ProbeView& view = *fx->view;
  TrackDoc& doc = fx->data.Doc();
  // The state is recorded once for all the cases, which run one after another on the same view.
  // Damage done by one case therefore also shows in those after it.
  const Summary before = Summarize(view);
  const QList<TrackGroup*> groups = view.GetTrackGroups();
  const QList<ROI*> rois = view.GetROIs();
  const QList<Segmentation*> segmentations = view.GetSegmentations();
  // Alive by guard, not by address: a new object may be made where an old one was freed.
  QList<QPointer<SceneObjectData>> guards;
  for (TrackGroup* tg : groups)
    guards << tg;
  for (ROI* roi : rois)
    guards << roi;
  for (Segmentation* seg : segmentations)
    guards << seg;
  const QList<ImageData*> images = doc.m_listImages;
  ASSERT_EQ(images.size(), 1);
  // A window the scene does not hold: an image read again from the scene would not have it.
  images.first()->m_dWindow = 77;
  // Whatever these two flags are now, a failed load must leave them so.
  const bool forceRender = view.m_bForceRender;
  const bool remapped = view.IsVolumeRemapped();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // This name is never written, so the load meets a path without a file.
    const QString path =
        c.text.empty() ? fx->Dir() + "/scene/missing.scene" : WriteScene("bad.scene", c.text);
    EXPECT_FALSE(view.LoadScene(path));
    for (const QPointer<SceneObjectData>& guard : guards)
      EXPECT_FALSE(guard.isNull()) << "an object was deleted";
    // The summary catches a surviving object whose name or filters were changed; the pointer lists
    // below catch objects that were replaced or reordered.
    EXPECT_EQ(Summarize(view), before);
    EXPECT_EQ(view.GetTrackGroups(), groups) << "the very same objects";
    EXPECT_EQ(view.GetROIs(), rois);
    EXPECT_EQ(view.GetSegmentations(), segmentations);
    // Must stay fatal: the next line reads through the old image pointer, which is known to be
    // valid only while the document still lists it.
    ASSERT_EQ(doc.m_listImages, images);
    EXPECT_EQ(images.first()->m_dWindow, 77);
    EXPECT_EQ(doc.m_nDim[0], 8);
    EXPECT_FLOAT_EQ(doc.m_fVoxelSize[0], 1.0f);
    EXPECT_EQ(view.IsVolumeRemapped(), remapped);
    EXPECT_EQ(view.m_bForceRender, forceRender);
  }
}

// The grid belongs to the document and carries over from case to case, while the remapped flag
// belongs to the view, which is new each time. The cases therefore depend on their order.
TEST_F(TrackViewSceneTest, AGridThatDiffersBeyondTheToleranceRemapsTheDocument)
{
  fx->view.reset();
  struct Case
  {
    const char* name;
    const char* dimension; // replaces x="8" of the dimension
    const char* voxelSize; // replaces x="1" of the voxel size
    bool remapped;
    float size;
    int dim;
    bool loads;
  };
  // A size of 1.00005 is 0.00005 off, within 1e-4, and the document keeps exactly 1. A size of
  // 1.001 is 0.001 off, so the document takes it over. The third case then starts from 1.001 and
  // must leave it there.
  const Case cases[] = {
      {"voxel size within 1e-4", "8", "1.00005", false, 1.0f, 8, true},
      {"voxel size 0.001 off", "8", "1.001", true, 1.001f, 8, true},
      // The scene's label volume does not fit its own grid: the load fails before the document is
      // remapped, so the grid stays the one of the case before.
      {"one more voxel: the segmentation no longer fits", "9", "1", false, 1.001f, 8, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Both replacements run in every case; a value equal to the original leaves its attribute as
    // it was.
    const std::string text =
        QString::fromStdString(sceneText)
            .replace("<Dimension x=\"8\"", QString("<Dimension x=\"%1\"").arg(c.dimension))
            .replace("<VoxelSize x=\"1\"", QString("<VoxelSize x=\"%1\"").arg(c.voxelSize))
            .toStdString();
    auto view = FreshView();
    EXPECT_EQ(view->LoadScene(WriteScene("grid.scene", text)), c.loads);
    ASSERT_TRUE(WaitFor([&] { return !view->IsTrackBeingBuilt(); }));
    EXPECT_EQ(view->IsVolumeRemapped(), c.remapped);
    EXPECT_FLOAT_EQ(fx->data.Doc().m_fVoxelSize[0], c.size);
    EXPECT_EQ(fx->data.Doc().m_nDim[0], c.dim);
    if (!c.loads)
    {
      // A failed load into an empty view must leave it empty, with no half-loaded groups or ROIs.
      EXPECT_TRUE(view->GetTrackGroups().isEmpty());
      EXPECT_TRUE(view->GetROIs().isEmpty());
      continue;
    }
    // The four are C, A, B and D; the mean-track group is not written to scenes.
    EXPECT_EQ(view->GetTrackGroups().size(), 4);
    ASSERT_NE(view->GetROI(12), nullptr);
    EXPECT_EQ(view->GetROI(12)->m_nDim[0], c.dim) << "ROIs on the scene's grid";
  }
}

TEST_F(TrackViewSceneTest, TheCameraAloneComesFromAScene)
{
  vtkCamera* camera = fx->view->GetCamera();
  // Moves the camera away from where it stood when the scene was written, so that the load has
  // something to bring back.
  camera->SetPosition(50, 50, 50);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetViewUp(0, 0, 1);
  const Summary before = Summarize(*fx->view);
  EXPECT_FALSE(fx->view->LoadCameraFromScene(fx->Dir() + "/scene/missing.scene"));
  double p[3];
  camera->GetPosition(p);
  // The failed load must not have touched the camera, so the position set above is still there.
  EXPECT_EQ(p[0], 50);

  ASSERT_TRUE(fx->view->LoadCameraFromScene(scenePath));
  // Fetched again so that the checks read the camera the view has now, whether or not the load put
  // a new one in place.
  camera = fx->view->GetCamera();
  camera->GetPosition(p);
  EXPECT_NEAR(p[0], 4, 1e-4);
  EXPECT_NEAR(p[1], -30, 1e-4);
  EXPECT_NEAR(p[2], 12.5, 1e-4);
  EXPECT_EQ(Summarize(*fx->view), before) << "nothing but the camera";

  // This view was never attached to a document, so even a scene that loads elsewhere must be
  // refused.
  TrackView detached;
  EXPECT_FALSE(detached.LoadCameraFromScene(scenePath)) << "no document";
}

// Unlike a whole-scene load, this one keeps the existing objects, so the scene's identifiers
// collide with those in use and the added groups need new ones.
TEST_F(TrackViewSceneTest, LoadingTracksFromASceneAddsBesideTheOldOnesUnderFreeIdentifiers)
{
  ProbeView& view = *fx->view;
  const int groups = view.GetTrackGroups().size();
  const int rois = view.GetROIs().size();
  ScriptedPrompt prompt;
  ASSERT_TRUE(view.LoadTrackScene(scenePath));
  ASSERT_TRUE(WaitFor([&] { return !view.IsTrackBeingBuilt(); }));
  // With five groups in the view and four in the scene, the result is 5 + 4 = 9, which is 2 * 5 -
  // 1.
  EXPECT_EQ(view.GetTrackGroups().size(), 2 * groups - 1) << "all but the mean-track group again";
  // Only growth is checked, because the scene leaves out the grid ROI and so holds fewer ROIs than
  // the view.
  EXPECT_GT(view.GetROIs().size(), rois);
  std::set<int> ids;
  for (TrackGroup* tg : view.GetTrackGroups())
    EXPECT_TRUE(ids.insert(tg->GetID()).second) << "identifiers stay unique";
  EXPECT_TRUE(prompt.asked.isEmpty());

  const std::string other =
      QString::fromStdString(sceneText).replace("<Dimension x=\"8\"", "<Dimension x=\"9\"").toStdString();
  // Taken after the first load, as the base for the rejected scene, the cancel and the last pick.
  const int now = view.GetTrackGroups().size();
  EXPECT_FALSE(view.LoadTrackScene(WriteScene("other.scene", other)));
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text,
            "Dimension or voxel size does not match. Track can not be loaded.");
  EXPECT_EQ(view.GetTrackGroups().size(), now);

  // The menu slot asks for the file; a cancel adds nothing, a pick adds the scene again.
  prompt.asked.clear();
  view.TrackLoadFromScene();
  ASSERT_EQ(prompt.Of("open").size(), 1);
  EXPECT_EQ(prompt.Of("open")[0].title, "Load Track");
  EXPECT_EQ(prompt.Of("open")[0].text, "Scene Files (*.scene);;All Files (*)");
  EXPECT_EQ(view.GetTrackGroups().size(), now);
  prompt.fileAnswers = QStringList{scenePath};
  view.TrackLoadFromScene();
  ASSERT_TRUE(WaitFor([&] { return !view.IsTrackBeingBuilt(); }));
  // Each further load adds the scene's four groups again: 9 + 5 - 1 = 13.
  EXPECT_EQ(view.GetTrackGroups().size(), now + groups - 1);
}

// Drives the whole import path: the file prompt, the selection dialog and then the load. Each case
// gets a fresh view, so what the view holds afterwards is exactly what was imported.
TEST_F(TrackViewSceneTest, ImportTakesThePickedObjectsAndInTrackModeJustTheROIsTheyUse)
{
  // The expected names are sets because the order of import does not matter here.
  struct Case
  {
    const char* name;
    bool trackMode;
    std::vector<QString> pick; // rows; none: cancel
    std::set<QString> groups;
    std::set<QString> rois;
  };
  const std::vector<Case> cases = {
      {"two ROIs", false, {"drawn", "fa roi"}, {}, {"fa roi", "drawn"}},
      {"group C with its ROIs", true, {"C"}, {"C"}, {"saved mask", "fa roi"}},
      {"group A: its ROI and its cutter, not the group it reads",
       true,
       {"A"},
       {"A"},
       {"ball \"one\" & <two>", "disk\tA\nB"}},
      {"cancelled", true, {}, {}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto view = FreshView();
    ScriptedPrompt prompt;
    prompt.fileAnswers = QStringList{scenePath};
    QString promptText;
    QStringList rows;
    // Plays the user while the selection dialog is up. It records the label and the rows offered,
    // selects the wanted rows and accepts. Any other kind of dialog, or a case without picks, is
    // rejected.
    prompt.dialogHandler = [&](QDialog* d)
    {
      auto* dialog = qobject_cast<SceneObjectSelectDialog*>(d);
      if (!dialog || c.pick.empty())
        return int(QDialog::Rejected);
      promptText = dialog->findChild<QLabel*>()->text();
      QTreeWidget* tree = dialog->GetTree();
      // Drops any selection the dialog starts with, so that only the rows named by the case are
      // taken.
      tree->clearSelection();
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
      {
        rows << tree->topLevelItem(i)->text(0);
        for (const QString& name : c.pick)
          if (tree->topLevelItem(i)->text(0) == name)
            tree->topLevelItem(i)->setSelected(true);
      }
      return int(QDialog::Accepted);
    };
    if (c.trackMode)
      view->TrackNewFromScene();
    else
      view->ROINewFromScene();
    ASSERT_EQ(prompt.Of("open").size(), 1);
    EXPECT_EQ(prompt.Of("open")[0].title, "Select Scene File");
    EXPECT_EQ(prompt.Of("open")[0].text, "Scene Files (*.scene);;All Files (*)");
    ASSERT_EQ(prompt.Of("dialog").size(), 1);
    EXPECT_EQ(prompt.Of("dialog")[0].title, "Select");
    EXPECT_TRUE(prompt.Of("information").isEmpty());
    // On a cancel the handler returns before it records the label and rows, so there is nothing to
    // compare.
    if (!c.pick.empty())
    {
      EXPECT_EQ(promptText, c.trackMode ? "Select from the following track group(s)"
                                        : "Select from the following ROI(s)");
      EXPECT_EQ(rows.contains("A_mean"), false) << "mean-track groups are not in scenes";
    }
    ASSERT_TRUE(WaitFor([&] { return !view->IsTrackBeingBuilt(); }));

    std::set<QString> groups, rois;
    for (TrackGroup* tg : view->GetTrackGroups())
      groups.insert(tg->GetName());
    for (ROI* roi : view->GetROIs())
      rois.insert(roi->GetName());
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(rois, c.rois);
    // Segmentations come along even when no picked object is one, but a cancel brings none.
    EXPECT_EQ(view->GetSegmentations().size(), c.pick.empty() ? 0 : 1) << "every segmentation of the scene";
    // No imported filter may read a group outside this view. After picking A alone the view holds
    // only A, so a filter still pointing at C would fail here.
    for (TrackGroup* tg : view->GetTrackGroups())
      for (TrackFilterByTrackGroup* f : tg->GetTrackGroupFilters())
        EXPECT_TRUE(view->GetTrackGroups().contains(static_cast<TrackGroup*>(f->GetTrackGroup())));
  }
}

// Each of these scenes must be turned down with one message, before any selection dialog appears
// and without leaving objects in the view.
TEST_F(TrackViewSceneTest, ImportReportsScenesItCannotTakeFrom)
{
  std::string roisOnly = sceneText;
  // The closing tag is 9 characters long, so the erased length covers both tags and everything
  // between them.
  roisOnly.erase(roisOnly.find("<Tracks>"), roisOnly.find("</Tracks>") + 9 - roisOnly.find("<Tracks>"));
  // The same deviation makes a whole-scene load remap the document; an import into the existing
  // grid refuses it instead.
  const std::string otherGrid =
      QString::fromStdString(sceneText).replace("<VoxelSize x=\"1\"", "<VoxelSize x=\"1.001\"").toStdString();
  // The groups' file indexes cannot be taken against the view's two files.
  const std::string thirdFile =
      QString::fromStdString(sceneText)
          .replace("</TrackFiles>",
                   "<TrackFile path=\"/nowhere/third.trk\" rpath=\"third.trk\" /></TrackFiles>")
          .toStdString();
  // A replacement that finds no closing tag changes nothing, and the case would then test an
  // ordinary scene.
  ASSERT_NE(thirdFile, sceneText);
  struct Case
  {
    const char* name;
    QString path;
    bool trackMode;
    const char* message;
  };
  // All four files are written while this array is built, before the first import, so each needs a
  // name of its own.
  const Case cases[] = {
      {"not a scene", WriteScene("text.scene", "plain text\n"), false, "Can not read scene."},
      {"voxel size 0.001 off", WriteScene("grid.scene", otherGrid), false,
       "Dimensions or voxel size do not match. Track can not be loaded."},
      {"no groups in track mode", WriteScene("rois.scene", roisOnly), true,
       "No track group(s) were found in scene file."},
      {"a track file the view does not hold", WriteScene("third.scene", thirdFile), true,
       "Cannot load track group."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto view = FreshView();
    ScriptedPrompt prompt;
    prompt.fileAnswers = QStringList{c.path};
    // Called directly with the mode, in place of the separate menu slots for ROIs and track
    // groups.
    view->LoadNewObjectFromScene(c.trackMode);
    ASSERT_EQ(prompt.Of("information").size(), 1);
    EXPECT_EQ(prompt.Of("information")[0].title, "Error");
    EXPECT_EQ(prompt.Of("information")[0].text, c.message);
    EXPECT_TRUE(prompt.Of("dialog").isEmpty());
    EXPECT_TRUE(view->GetROIs().isEmpty());
    // Segmentations are imported without being picked, so a late refusal could leave them behind;
    // none may remain.
    EXPECT_TRUE(view->GetSegmentations().isEmpty());
  }
}

} // namespace
