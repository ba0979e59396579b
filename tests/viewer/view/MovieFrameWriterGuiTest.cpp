// The movie frame window of a main window with loaded tracks: numbered frames on disk, previews that
// skip frames, and the view put back after a job, an abort or a failed frame.

#include "FileKind.h"
#include "MainWindow.h"
#include "app/MainWindowTestSupport.h"
#include "MovieFrameWriter.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

#include <array>

namespace
{

// Copies the position out, so it can be compared after the camera has moved on.
std::array<double, 3> Position(vtkCamera* camera)
{
  std::array<double, 3> p;
  camera->GetPosition(p.data());
  return p;
}

// A file that can't be opened reads as empty, so a check for its contents fails without a separate
// test for its existence.
QByteArray ReadAll(const std::string& path)
{
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Loads a file of synthetic tracks into a shown main window and opens its movie frame window.
// Tests set the controls by object name, start a job and then wait in the event loop until the
// writer is idle.
class MovieFrameWriterGui : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    window = new MainWindow();
    window->resize(480, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const std::string path = dir.File("tracks.trk");
    const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1);
    ASSERT_TRUE(WriteTrackFile(path, h, MakeSyntheticTracks(h, 30, 5, 20)));
    // The spy is connected before loading starts, so the signal can't be missed.
    QSignalSpy opened(window, &MainWindow::FileOpened);
    window->LoadNewFile(Q(path), QVariantMap());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading(); }, 30000));
    ASSERT_EQ(opened.count(), 1);
    // Loading and building the tracks end separately, and a job should start only when the view
    // has settled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !View()->IsTrackBeingBuilt(); }, 30000));
    writer = window->GetMovieFrameWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->isVisible()) << "made hidden";
    writer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(writer));
    Spin("spinSpeed")->setValue(1);
  }

  TrackWindow* View() { return window->GetTrackWindow(); }

  template <class T> T* Find(const QString& name)
  {
    T* w = writer->findChild<T*>(name);
    // A missing widget is recorded as a failure and null is returned; the fatal ASSERT macros
    // can't be used in a function that returns a value.
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QSpinBox* Spin(const char* name) { return Find<QSpinBox>(name); }
  QDoubleSpinBox* Row(const char* box, int row)
  {
    // The controls of a row are named by the box name followed by the row number, so "spinTo" and
    // row 2 would give "spinTo2".
    return Find<QDoubleSpinBox>(QStringLiteral("%1%2").arg(box).arg(row));
  }
  QString Status() { return Find<QLabel>("labelStatus")->text(); }

  // Azimuth 0 .. frames by 1 degree.
  void SetFrames(int frames) { Row("spinTo", MovieFrameWriter::RowAzimuth)->setValue(frames); }

  bool WaitUntilIdle()
  {
    // qWaitFor keeps processing events, which lets the job go on while the test waits. It returns
    // false after a minute.
    return QTest::qWaitFor([this] { return !writer->IsRunning(); }, 60000);
  }

  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* window = nullptr;
  MovieFrameWriter* writer = nullptr;
};

TEST_F(MovieFrameWriterGui, WritesNumberedFramesAndPutsTheViewBack)
{
  struct Case
  {
    const char* name;
    int start;
    int padding;
    const char* format;
    // In the order of writing: the first and last files are compared to see that the camera moved
    // between them.
    std::vector<const char*> files;
    const char* next; // must not exist
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"from 1", 1, 3, "PNG (.png)", {"frame001.png", "frame002.png", "frame003.png"}, "frame004.png", "png"},
      {"from 999, past the padding",
       999,
       3,
       "JPEG (.jpg)",
       {"frame999.jpg", "frame1000.jpg", "frame1001.jpg"},
       "frame1002.jpg",
       "jpg"},
      {"no padding",
       8,
       0,
       "Bitmap (.bmp)",
       {"frame8.bmp", "frame9.bmp", "frame10.bmp"},
       "frame11.bmp",
       "bmp"},
  };
  // Taken once before the loop, so each case must return to the very first view and small shifts
  // can't add up unseen.
  const auto start = Position(View()->GetCamera());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.File(c.name);
    ASSERT_TRUE(QDir().mkpath(Q(folder)));
    SetFrames(3);
    Spin("spinStartNumber")->setValue(c.start);
    Spin("spinPadding")->setValue(c.padding);
    Find<QComboBox>("comboFormat")->setCurrentText(c.format);
    Find<QLineEdit>("editPrefix")->setText(Q(folder + "/frame"));

    // The click returns with the job still running, which is why the locked state can be checked
    // right after it.
    Find<QPushButton>("buttonStart")->click();
    ASSERT_TRUE(writer->IsRunning());
    EXPECT_FALSE(window->menuBar()->isEnabled()) << "no interaction while frames are written";
    EXPECT_FALSE(View()->GetRenderWindow()->GetInteractor()->GetEnabled());
    EXPECT_FALSE(Find<QPushButton>("buttonStart")->isEnabled());
    // Numbers that outgrow the padding are written in full, so frame 1000 with a padding of 3
    // keeps its four digits.
    ASSERT_TRUE(WaitUntilIdle());

    EXPECT_EQ(Status(), "Writing finished successfully.");
    EXPECT_TRUE(ReadAll(folder + "/frame.scene").contains("<Scene version="))
        << "the scene beside the frames";
    for (const char* file : c.files)
      EXPECT_EQ(FileKind(folder + "/" + file), c.kind) << file;
    EXPECT_FALSE(FileExists(folder + "/" + c.next));
    EXPECT_NE(QImage(Q(folder + "/" + c.files.front())), QImage(Q(folder + "/" + c.files.back())))
        << "each frame shows the camera of its own step";
    // Compared exactly: the saved position has to come back, not one reached by turning the camera
    // in reverse.
    EXPECT_EQ(Position(View()->GetCamera()), start) << "reset to the starting view";
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_TRUE(View()->GetRenderWindow()->GetInteractor()->GetEnabled());
    EXPECT_TRUE(Find<QPushButton>("buttonStart")->isEnabled());
  }
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(MovieFrameWriterGui, PreviewRendersEveryFifthFrameAndStops)
{
  SetFrames(12);
  Spin("spinSkip")->setValue(5);
  std::vector<int> rendered;
  QObject::connect(View(), &QVTKWidget::RenderTriggeredByInteractor, writer,
                   [&]()
                   {
                     // Renders outside the job are left out, so only the frames of the preview are
                     // counted.
                     if (writer->IsRunning())
                       rendered.push_back(writer->GetFrameCounter());
                   });
  writer->StartPreview();
  ASSERT_TRUE(WaitUntilIdle());
  // Starting at 1 in steps of 5 gives 1, 6 and 11; the next would be 16, past the 12 frames.
  EXPECT_EQ(rendered, (std::vector<int>{1, 6, 11}));
  EXPECT_EQ(Status(), "Preview finished.");
  EXPECT_TRUE(QDir(Q(dir.Path())).entryList(QDir::Files).size() == 1)
      << "only the track file: nothing written";
}

TEST_F(MovieFrameWriterGui, AbortPutsBackTheCameraAndTheOpacityEvenWithoutReset)
{
  const auto start = Position(View()->GetCamera());
  const double opacity = View()->GetSliceOpacity();
  // A long job, so that the abort comes while it is still running.
  SetFrames(360);
  Spin("spinSpeed")->setValue(20);
  Row("spinTo", MovieFrameWriter::RowOpacity)->setValue(0);
  // Switching the reset off shows that an abort puts the view back whatever this box says.
  Find<QCheckBox>("checkReset")->setChecked(false);
  Find<QLineEdit>("editPrefix")->setText(Q(dir.File("frame")));
  writer->StartWriting();
  ASSERT_TRUE(QTest::qWaitFor([this] { return writer->GetFrameCounter() >= 3; }, 30000));
  // The camera and the opacity must have changed by now, or finding the old values after the abort
  // would mean nothing.
  ASSERT_NE(Position(View()->GetCamera()), start);
  ASSERT_LT(View()->GetSliceOpacity(), opacity);

  Find<QPushButton>("buttonAbort")->click();
  EXPECT_FALSE(writer->IsRunning());
  EXPECT_EQ(Status(), "Writing aborted.");
  EXPECT_EQ(Position(View()->GetCamera()), start);
  EXPECT_DOUBLE_EQ(View()->GetSliceOpacity(), opacity);
  EXPECT_TRUE(window->menuBar()->isEnabled());
}

TEST_F(MovieFrameWriterGui, TheFirstFrameThatCannotBeWrittenEndsTheJob)
{
  const auto start = Position(View()->GetCamera());
  const std::string folder = dir.File("frames");
  ASSERT_TRUE(QDir().mkpath(Q(folder)));
  SetFrames(5);
  Find<QLineEdit>("editPrefix")->setText(Q(folder + "/frame"));
  writer->StartWriting();
  // The job counts as running before its first frame is written, which gives the test time to
  // remove the folder.
  ASSERT_TRUE(writer->IsRunning());
  // Gone after the start was accepted, before the first frame.
  ASSERT_TRUE(QDir(Q(folder)).removeRecursively());
  ASSERT_TRUE(WaitUntilIdle());
  // The message names the first frame, built from the default number 1, padding of 3 and PNG
  // format.
  EXPECT_EQ(Status(), "Can not write to file " + Q(folder) + "/frame001.png");
  EXPECT_EQ(Position(View()->GetCamera()), start);
  EXPECT_TRUE(window->menuBar()->isEnabled());
  EXPECT_TRUE(prompt.asked.isEmpty()) << "said in the window, not in a box";
}

TEST_F(MovieFrameWriterGui, PauseHandsTheViewBackUntilResumed)
{
  SetFrames(360);
  Spin("spinSpeed")->setValue(20);
  // Looping keeps the preview from ending by itself during the test.
  Find<QCheckBox>("checkLoop")->setChecked(true);
  writer->StartPreview();
  ASSERT_TRUE(QTest::qWaitFor([this] { return writer->GetFrameCounter() >= 1; }, 30000));
  QPushButton* pause = Find<QPushButton>("buttonPause");
  pause->click();
  // A paused job counts as not running, so IsRunning alone does not tell a pause from an end; the
  // status text does.
  EXPECT_FALSE(writer->IsRunning());
  EXPECT_EQ(pause->text(), "Resume");
  EXPECT_EQ(Status(), "Preview paused.");
  EXPECT_TRUE(window->menuBar()->isEnabled());
  // The same button resumes the job and locks the window again.
  pause->click();
  EXPECT_TRUE(writer->IsRunning());
  EXPECT_FALSE(window->menuBar()->isEnabled());

  // Closing the data set ends a running job.
  window->CloseDoc();
  EXPECT_FALSE(writer->IsRunning());
  EXPECT_FALSE(writer->isVisible());
  EXPECT_TRUE(window->menuBar()->isEnabled());
}

TEST_F(MovieFrameWriterGui, DollyLoopingBackRepeatsTheSameMotionEveryPass)
{
  SetFrames(10);
  Row("spinTo", MovieFrameWriter::RowDolly)->setValue(2);
  Find<QCheckBox>("checkDollyLoopBack")->setChecked(true);
  Find<QCheckBox>("checkLoop")->setChecked(true);
  // With a step of one, each frame is rendered, so list index i holds frame i + 1.
  Spin("spinSkip")->setValue(1);
  std::vector<double> distance;
  QObject::connect(View(), &QVTKWidget::RenderTriggeredByInteractor, writer,
                   [&]()
                   {
                     // Stopping may cause further renders; they are ignored, so the list holds
                     // exactly two passes of ten frames.
                     if (!writer->IsRunning())
                       return;
                     distance.push_back(View()->GetCamera()->GetDistance());
                     // Stops the looping preview from within its own render signal, once the
                     // second pass is complete.
                     if (distance.size() == 20)
                       writer->Stop(true);
                   });
  writer->StartPreview();
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_EQ(distance.size(), 20u);
  // Index 4 is frame 5, the middle of the pass, where the camera should be closest.
  EXPECT_LT(distance[4], distance[0] / 1.5) << "in over the first half";
  EXPECT_GT(distance[9], distance[4] * 1.5) << "out again over the second";
  for (size_t i = 0; i < 10; ++i)
    EXPECT_NEAR(distance[10 + i], distance[i], 1e-6 * distance[i])
        << "frame " << i + 1 << " of the second pass";
}

TEST_F(MovieFrameWriterGui, TheSceneIsWrittenBeforeTheSettingsAreCheckedButNotForABlankPrefix)
{
  const std::string folder = dir.File("refused");
  ASSERT_TRUE(QDir().mkpath(Q(folder)));
  // A step of zero makes the settings invalid, while the prefix is good enough to write the scene.
  Row("spinStep", MovieFrameWriter::RowAzimuth)->setValue(0);
  Find<QLineEdit>("editPrefix")->setText(Q("  " + folder + "/frame  "));
  Find<QPushButton>("buttonStart")->click();
  EXPECT_EQ(Status(), "Invalid input: Leading step size can not be zero.");
  EXPECT_FALSE(writer->IsRunning());
  EXPECT_TRUE(ReadAll(folder + "/frame.scene").contains("<Scene version=")) << "trimmed prefix + .scene";

  const QString working = QDir::currentPath();
  // A bare ".scene" would be a relative path, so the working directory is moved to where the last
  // check looks for it.
  QDir::setCurrent(Q(folder));
  // The step is made valid again, leaving the blank prefix as the only thing to refuse.
  Row("spinStep", MovieFrameWriter::RowAzimuth)->setValue(1);
  Find<QLineEdit>("editPrefix")->setText("   ");
  Find<QPushButton>("buttonStart")->click();
  // Put back before the checks, since the working directory belongs to the whole process and later
  // tests share it.
  QDir::setCurrent(working);
  EXPECT_EQ(Status(), "Invalid input: File name prefix needed.");
  EXPECT_FALSE(FileExists(folder + "/.scene")) << "no file named by the suffix alone";
}

} // namespace
