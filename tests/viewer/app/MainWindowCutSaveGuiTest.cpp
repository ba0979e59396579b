// The save commands of the main window and its 3-D view, each over files it replaces, on a disk that
// takes only part of the new file (a file-size limit): every one says that it failed and leaves the old
// files as they were, with nothing left beside them and nothing of theirs held open.

#include "CutWrite.h"
#include "FilterAnimationDialog.h"
#include "MainWindowTestSupport.h"
#include "MovieFrameWriter.h"
#include "ROI.h"
#include "ScriptedPrompt.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackWindow.h"

#include "../view/TrackViewFixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
// Files under `folder` that this process still holds open after they were removed: disk space that is
// given back only when the program ends.
std::vector<std::string> RemovedFilesHeldOpen(const std::string& folder)
{
  std::vector<std::string> held;
  for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::System | QDir::Files))
  {
    char link[4096];
    const ssize_t n = ::readlink(qPrintable("/proc/self/fd/" + fd), link, sizeof(link) - 1);
    if (n <= 0)
      continue;
    const std::string target(link, size_t(n));
    if (target.rfind(folder + "/", 0) == 0 && QString::fromStdString(target).endsWith(" (deleted)"))
      held.push_back(target);
  }
  return held;
}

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

// The images of the view and its VRML scene, in every format their commands offer, each over an old file
// of the name it writes: the shown view is captured, and the disk takes a little of the new file only.
TEST_F(MainWindowCutSave, EveryImageCutPartWayReportsItAndKeepsTheOldFile)
{
  w->resize(480, 400);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // The filter frames step the slice filter of the current group.
  ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterBySlice>(0, 0, 1)));

  // How each command is given its file and run; what it showed of the failure.
  using Run = std::function<QString(MainWindowCutSave*, const std::string& folder)>;
  const auto screenshot = [](int times, const char* name, const char* filter) -> Run
  {
    return [=](MainWindowCutSave* t, const std::string& folder)
    {
      QAction* action = times == 1   ? t->view->m_actSaveScreenShot
                        : times == 2 ? t->view->m_actSaveScreenShot2
                                     : t->view->m_actSaveScreenShot3;
      t->prompt.fileAnswers = QStringList{Q(folder + "/" + name)};
      t->prompt.selectedFilterAnswer = filter;
      action->trigger();
      EXPECT_EQ(t->prompt.Of("save").size(), 1) << "the file was asked for";
      const QList<ScriptedPrompt::Record> said = t->prompt.Of("information");
      return said.size() == 1 && said[0].title == "Error" ? said[0].text : QString();
    };
  };
  const Run vrml = [](MainWindowCutSave* t, const std::string& folder)
  {
    t->prompt.fileAnswers = QStringList{Q(folder + "/scene.wrl")};
    t->MenuAction("Export Scene as VRML...")->trigger();
    EXPECT_EQ(t->prompt.Of("save").size(), 1) << "the file was asked for";
    const QList<ScriptedPrompt::Record> said = t->prompt.Of("information");
    return said.size() == 1 && said[0].title == "Error" ? said[0].text : QString();
  };
  const auto movie = [](const char* format) -> Run
  {
    return [=](MainWindowCutSave* t, const std::string& folder)
    {
      t->MenuAction("Write M&ovie Frames...")->trigger();
      MovieFrameWriter* writer = t->w->GetMovieFrameWriter();
      writer->findChild<QSpinBox*>("spinSpeed")->setValue(1);
      writer->findChild<QDoubleSpinBox*>(QString("spinTo%1").arg(MovieFrameWriter::RowAzimuth))->setValue(3);
      writer->findChild<QSpinBox*>("spinStartNumber")->setValue(1);
      writer->findChild<QSpinBox*>("spinPadding")->setValue(3);
      writer->findChild<QComboBox*>("comboFormat")->setCurrentText(format);
      writer->findChild<QLineEdit*>("editPrefix")->setText(Q(folder + "/frame"));
      writer->findChild<QPushButton*>("buttonStart")->click();
      EXPECT_TRUE(QTest::qWaitFor([writer] { return !writer->IsRunning(); }, 60000));
      writer->hide();
      EXPECT_TRUE(t->prompt.asked.isEmpty()) << "said in the window, not in a box";
      return writer->findChild<QLabel*>("labelStatus")->text();
    };
  };
  const auto filterMovie = [](const char* format) -> Run
  {
    return [=](MainWindowCutSave* t, const std::string& folder)
    {
      t->MenuAction("Write Movie Frames for Filters...")->trigger();
      FilterAnimationDialog* dialog = t->w->GetFilterAnimationDialog();
      dialog->findChild<QComboBox*>("comboBoxFilter")->setCurrentText("Slice");
      dialog->findChild<QSpinBox*>("spinBoxStart")->setValue(10);
      dialog->findChild<QSpinBox*>("spinBoxEnd")->setValue(12);
      dialog->findChild<QComboBox*>("comboBoxFormat")->setCurrentText(format);
      dialog->findChild<QLineEdit*>("lineEditOutputPath")->setText(Q(folder + "/f"));
      dialog->findChild<QPushButton*>("pushButtonStart")->click();
      EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->IsRunning(); }, 60000));
      dialog->hide();
      const QList<ScriptedPrompt::Record> said = t->prompt.Of("information");
      return said.size() == 1 && said[0].title == "Error" ? said[0].text : QString();
    };
  };

  struct Case
  {
    const char* name;
    Run run;
    std::vector<std::string> files; // what the command replaces
    const char* written;            // the file it fails to write, in the output folder
    const char* message;            // what it says before that file's path
  };
  const char* const cannotWrite = "Can not write to file ";
  // The movie writer writes its scene beside the frames first: the disk takes none of it either.
  const Case cases[] = {
      {"screenshot, PNG", screenshot(1, "s.png", "PNG Files (*.png)"), {"s.png"}, "s.png", cannotWrite},
      {"screenshot, JPEG",
       screenshot(1, "s.jpg", "JPEG Files (*.jpg *.jpeg)"),
       {"s.jpg"},
       "s.jpg",
       cannotWrite},
      {"screenshot, TIFF",
       screenshot(1, "s.tif", "TIFF Files (*.tif *.tiff)"),
       {"s.tif"},
       "s.tif",
       cannotWrite},
      {"screenshot, bitmap", screenshot(1, "s.bmp", "Bitmap Files (*.bmp)"), {"s.bmp"}, "s.bmp", cannotWrite},
      {"screenshot, PostScript",
       screenshot(1, "s.ps", "PostScript Files (*.ps)"),
       {"s.ps"},
       "s.ps",
       cannotWrite},
      {"screenshot, VRML", screenshot(1, "s.wrl", "VRML Files (*.wrl)"), {"s.wrl"}, "s.wrl", cannotWrite},
      {"screenshot x 2, TIFF",
       screenshot(2, "s.tiff", "TIFF Files (*.tif *.tiff)"),
       {"s.tiff"},
       "s.tiff",
       cannotWrite},
      {"screenshot x 3, PNG", screenshot(3, "s.png", "PNG Files (*.png)"), {"s.png"}, "s.png", cannotWrite},
      {"screenshot x 3, JPEG",
       screenshot(3, "s.jpeg", "JPEG Files (*.jpg *.jpeg)"),
       {"s.jpeg"},
       "s.jpeg",
       cannotWrite},
      {"VRML export", vrml, {"scene.wrl"}, "scene.wrl", "Could not save file "},
      {"movie frames, PNG",
       movie("PNG (.png)"),
       {"frame001.png", "frame.scene"},
       "frame001.png",
       cannotWrite},
      {"movie frames, JPEG",
       movie("JPEG (.jpg)"),
       {"frame001.jpg", "frame.scene"},
       "frame001.jpg",
       cannotWrite},
      {"movie frames, TIFF",
       movie("TIFF (.tif)"),
       {"frame001.tif", "frame.scene"},
       "frame001.tif",
       cannotWrite},
      {"movie frames, bitmap",
       movie("Bitmap (.bmp)"),
       {"frame001.bmp", "frame.scene"},
       "frame001.bmp",
       cannotWrite},
      {"filter frames, JPEG", filterMovie("jpg"), {"f010.jpg"}, "f010.jpg", cannotWrite},
      {"filter frames, PNG", filterMovie("png"), {"f010.png"}, "f010.png", cannotWrite},
      {"filter frames, TIFF", filterMovie("tiff"), {"f010.tiff"}, "f010.tiff", cannotWrite},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string out = folder.Path();
    const OldFiles old(out, c.files);
    ASSERT_TRUE(old.AreWritten());
    prompt.asked.clear();
    QString said;
    {
      const FileSizeLimit limit(256);
      ASSERT_TRUE(limit.IsSet());
      said = c.run(this, out);
    }
    EXPECT_EQ(said, c.message + Q(out + "/" + c.written)) << "the failure is shown, once";
    EXPECT_EQ("", old.Changes());
    EXPECT_EQ(RemovedFilesHeldOpen(out), std::vector<std::string>());
  }
}

// A picture written beside its file and renamed into place still names the file saved: PostScript carries
// its name as the document title.
TEST_F(MainWindowCutSave, APostScriptScreenshotIsTitledWithTheFileSaved)
{
  w->resize(480, 400);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (QAction* action : {view->m_actSaveScreenShot, view->m_actSaveScreenShot2})
  {
    SCOPED_TRACE(action->text().toStdString());
    TempDir folder;
    const std::string path = folder.File("shot.ps");
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{Q(path)};
    prompt.selectedFilterAnswer = "PostScript Files (*.ps)";
    action->trigger();
    ASSERT_TRUE(prompt.Of("information").isEmpty());
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find("\n%%Title: " + path + "\n"), std::string::npos) << text.substr(0, 200);
  }
}

// A TIFF file gets its end (the last rows and the directory after them) as it is closed: a disk that takes
// all of the image but its last bytes.
TEST_F(MainWindowCutSave, ATiffScreenshotCutInItsLastBytesKeepsTheOldFile)
{
  w->resize(480, 400);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const auto save = [this](const std::string& path)
  {
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{Q(path)};
    prompt.selectedFilterAnswer = "TIFF Files (*.tif *.tiff)";
    view->m_actSaveScreenShot->trigger();
  };
  // The same view, whole, for its size.
  TempDir wholeFolder;
  save(wholeFolder.File("whole.tif"));
  ASSERT_TRUE(prompt.Of("information").isEmpty());
  const qint64 size = QFileInfo(Q(wholeFolder.File("whole.tif"))).size();
  ASSERT_GT(size, 4096);

  TempDir folder;
  const std::string out = folder.Path();
  const OldFiles old(out, {"s.tif"});
  ASSERT_TRUE(old.AreWritten());
  {
    const FileSizeLimit limit(rlim_t(size - 64));
    ASSERT_TRUE(limit.IsSet());
    save(out + "/s.tif");
  }
  const QList<ScriptedPrompt::Record> said = prompt.Of("information");
  ASSERT_EQ(said.size(), 1) << "the failure is reported once";
  EXPECT_EQ(said[0].text, Q("Can not write to file " + out + "/s.tif"));
  EXPECT_EQ("", old.Changes());
  EXPECT_EQ(RemovedFilesHeldOpen(out), std::vector<std::string>());
}
} // namespace
