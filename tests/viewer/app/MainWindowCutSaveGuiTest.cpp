// The save commands of the main window and its 3-D view, each over files it replaces, on a disk that
// takes only part of the new file (a file-size limit): every one says that it failed and leaves the old
// files as they were, with nothing left beside them.

#include "CutWrite.h"
#include "MainWindowTestSupport.h"
#include "ROI.h"
#include "ScriptedPrompt.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackWindow.h"

#include "../view/TrackViewFixture.h"

#include <gtest/gtest.h>

#include <QAction>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
class MainWindowCutSave : public MainWindowTest
{
public:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    std::vector<FixtureTrack> tracks;
    for (int i = 0; i < 40; ++i)
      tracks.push_back(LineX(2.5f + (i % 15), 5.5f + (i % 7), 1.5f + (i % 5), 12.5f + (i % 6)));
    ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(20, 20, 20, 1, 1, 1), tracks));
    w = new MainWindow();
    w->LoadTrackFile(Q(dir.File("tracks.trk")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->IsLoading(); }, 30000));
    ASSERT_NE(w->GetDocument(), nullptr);
    view = w->GetTrackWindow();
    group = view->GetCurrentTrackGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !group->GetTrackActors().isEmpty(); }, 30000));
    // A matrix of its own: the VTK export asks for no reference volume.
    TrackDoc* doc = w->GetDocument();
    std::memset(doc->m_header.voxel_to_ras, 0, sizeof(doc->m_header.voxel_to_ras));
    for (int k = 0; k < 4; ++k)
      doc->m_header.voxel_to_ras[k][k] = 1;
  }

  // The main window's menu entry of that text.
  QAction* MenuAction(const QString& text)
  {
    for (QAction* a : w->findChildren<QAction*>())
      if (a->text() == text)
        return a;
    return nullptr;
  }

  // A hand-drawn ROI of a few voxels, current.
  void AddDrawnROI()
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetType(ROITypeHandDraw, true);
    for (int x = 8; x < 12; ++x)
      roi->AddVoxel(x, 10, 10);
    roi->SetName("drawn");
    view->AddROI(roi, false);
    view->SetCurrentROI(roi);
  }

  // A disk across the tracks, as a filter of the current group: what the complex volume is measured from.
  void AddDiskFilter()
  {
    ROI* roi = view->InitializeNewROI();
    const double normal[3] = {1, 0, 0};
    roi->SetROIDisk(10, 10, 10, 4, normal, 0, 90);
    view->AddROI(roi, false);
    ASSERT_TRUE(group->AddFilter(std::unique_ptr<TrackFilter>(new TrackFilterByROI(roi))));
  }

  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* w = nullptr;
  TrackWindow* view = nullptr;
  TrackGroup* group = nullptr;
};

TEST_F(MainWindowCutSave, EverySaveCutPartWayReportsItAndKeepsTheOldFiles)
{
  struct Case
  {
    const char* name;
    std::function<void(MainWindowCutSave*)> prepare; // may be empty
    std::function<QAction*(MainWindowCutSave*)> action;
    const char* answer;             // the file dialog's answer, in the output folder
    const char* filter;             // the filter chosen in it; empty: as offered
    std::vector<std::string> files; // what the save replaces
    rlim_t limit;                   // bytes that fit on the disk
    const char* message;            // what the error box says (its beginning)
  };
  const Case cases[] = {
      {"group as track file",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupAs; },
       "g.trk",
       "Track Files (*.trk)",
       {"g.trk"},
       4096,
       "Can not write to file "},
      {"group as volume",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupAs; },
       "g.nii",
       "Nifti Files (*.nii)",
       {"g.nii"},
       4096,
       "Can not write to file "},
      {"group as VTK",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupAs; },
       "g.vtk",
       "VTK Files (*.vtk)",
       {"g.vtk"},
       4096,
       "Can not write to file "},
      {"group end points",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupEndPointsAs; },
       "e.nii",
       "Nifti Files (*.nii)",
       {"e.nii"},
       4096,
       "Can not write to file "},
      {"group end points, Analyze pair",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupEndPointsAs; },
       "e.hdr",
       "Analyze Files (*.hdr)",
       {"e.hdr", "e.img"},
       4096,
       "Can not write to file "},
      {"group vector field",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupAsVectorField; },
       "f.nii",
       "Nifti Files (*.nii)",
       {"f.nii", "f_vec.nii"},
       4096,
       "Can not write to file "},
      {"group complex volume",
       [](auto* t) { t->AddDiskFilter(); },
       [](auto* t) { return t->view->m_actSaveTrackGroupAsComplexVolume; },
       "c.nii",
       "",
       {"c.nii", "c_i.nii"},
       4096,
       "Can not write to file "},
      {"group brief",
       {},
       [](auto* t) { return t->view->m_actSaveTrackGroupAsBrief; },
       "b.txt",
       "",
       {"b.txt"},
       8,
       "Can not write to file"},
      {"ROI",
       [](auto* t) { t->AddDrawnROI(); },
       [](auto* t) { return t->view->m_actSaveROIAs; },
       "r.nii",
       "",
       {"r.nii"},
       4096,
       "Can not save ROI to file."},
      {"density map",
       {},
       [](auto* t) { return t->MenuAction("Save D&ensity Map..."); },
       "d.nii",
       "",
       {"d.nii"},
       4096,
       "Error saving density map."},
      {"statistics",
       {},
       [](auto* t) { return t->MenuAction("Export Stats..."); },
       "s.txt",
       "",
       {"s.txt"},
       16,
       "Could not save file "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.prepare)
      c.prepare(this);
    QAction* action = c.action(this);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    TempDir folder;
    const std::string out = folder.Path();
    const OldFiles old(out, c.files);
    ASSERT_TRUE(old.AreWritten());
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{Q(out + "/" + c.answer)};
    prompt.selectedFilterAnswer = c.filter;
    {
      const FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.IsSet());
      action->trigger();
    }
    ASSERT_EQ(prompt.Of("save").size(), 1) << "the file was asked for";
    const QList<ScriptedPrompt::Record> said = prompt.Of("information");
    ASSERT_EQ(said.size(), 1) << "the failure is reported once";
    EXPECT_EQ(said[0].title, "Error");
    EXPECT_TRUE(said[0].text.startsWith(c.message)) << qPrintable(said[0].text);
    EXPECT_EQ("", old.Changes());
  }
}
} // namespace
