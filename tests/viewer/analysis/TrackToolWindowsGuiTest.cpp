// The track tool windows on screen: movie frames of an animated filter written by a shown view, and the
// main window's save-as, brief and surface commands on a loaded data set.

#include "../app/MainWindowTestSupport.h"
#include "../view/FileKind.h"
#include "../view/TrackViewFixture.h"
#include "DialogLoadBrief.h"
#include "DialogSaveTrack.h"
#include "FilterAnimationDialog.h"
#include "ScriptedPrompt.h"
#include "TrackFilter.h"
#include "TrackWindow.h"
#include "WidgetConvolutionTrackGroup.h"
#include "WidgetTrackFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <csignal>
#include <sys/resource.h>

namespace
{
// The four values cycle with periods 15, 7, 5 and 6, so a combination comes back only after 210
// tracks and the 12 or 40 made here all differ. At i = 15 the first is back at 2.5 and the third
// at 1.5, but the others are 6.5 and 15.5.
std::vector<FixtureTrack> Lines(int count)
{
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < count; ++i)
    tracks.push_back(LineX(2.5f + (i % 15), 5.5f + (i % 7), 1.5f + (i % 5), 12.5f + (i % 6)));
  return tracks;
}

class FilterAnimationGui : public ShownViewTest
{
protected:
  FilterAnimationGui() : ShownViewTest(Lines(12)) {}

  void SetUp() override
  {
    // The base class goes first because the steps below use its view. The group gets its slice
    // filter and joins the view before the dialog is built on that view.
    ShownViewTest::SetUp();
    data.Doc().AttachView(view.get());
    TrackGroup* tg = view->InitializeNewTrackGroup();
    ASSERT_TRUE(tg->AddFilter(std::make_unique<TrackFilterBySlice>(0, 0, 1)));
    view->AddTrackGroup(tg);
    dialog = std::make_unique<FilterAnimationDialog>(view.get());
  }
  void TearDown() override
  {
    // The dialog was built on the view, so it is destroyed before the base class takes the fixture
    // down.
    dialog.reset();
    ShownViewTest::TearDown();
  }

  // Finds a widget by object name and type. A mismatch gives null, which the callers dereference,
  // so the names used here must stay those of the dialog's widgets.
  template <class T> T* Child(const char* name) { return dialog->findChild<T*>(name); }
  QString Message() { return Child<QLabel>("labelMessage")->text(); }

  // Declared before the dialog, so it is built earlier and destroyed later than the dialog whose
  // messages it records.
  ScriptedPrompt prompt;
  std::unique_ptr<FilterAnimationDialog> dialog;
};

TEST_F(FilterAnimationGui, SliceRunWritesOneFramePerSliceInEachFormat)
{
  struct Case
  {
    const char* format;
    const char* kind;
  };
  // The format text is also the file extension, so the last case writes .tiff files while FileKind
  // reports their content as "tif".
  for (const Case& c : {Case{"png", "png"}, Case{"jpg", "jpg"}, Case{"tiff", "tif"}})
  {
    SCOPED_TRACE(c.format);
    const std::string prefix = data.Dir().File(std::string("slices_") + c.format + "_");
    // Both ends count: slices 10 to 12 give three frames, and each file is numbered by its slice,
    // 010 to 012.
    Child<QSpinBox>("spinBoxStart")->setValue(10);
    Child<QSpinBox>("spinBoxEnd")->setValue(12);
    Child<QComboBox>("comboBoxFormat")->setCurrentText(c.format);
    Child<QLineEdit>("lineEditOutputPath")->setText(QString::fromStdString(prefix));
    dialog->OnStart();
    ASSERT_TRUE(dialog->IsRunning());
    EXPECT_FALSE(Child<QWidget>("pushButtonStart")->isEnabled());
    // Calls the timer slot by hand, one frame a call, so the test does not wait for a real timer.
    for (int k = 1; k <= 3; ++k)
    {
      dialog->OnTimerRender();
      // The third call also ends the run and clears the message, so progress text can be checked
      // after the first two only.
      if (k < 3)
      {
        EXPECT_EQ(Message(), QString("Writing #%1/3").arg(k));
      }
    }
    EXPECT_FALSE(dialog->IsRunning());
    EXPECT_TRUE(Message().isEmpty());
    EXPECT_TRUE(Child<QWidget>("pushButtonStart")->isEnabled());
    for (const char* n : {"010", "011", "012"})
      EXPECT_EQ(FileKind(prefix + n + "." + c.format), c.kind) << n;
    // The numbers just outside the range show a run that starts a slice early or ends one late.
    EXPECT_FALSE(FileExists(prefix + "009." + c.format));
    EXPECT_FALSE(FileExists(prefix + "013." + c.format));
  }
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(FilterAnimationGui, LengthRunWritesStepCountPlusOneFrames)
{
  Child<QComboBox>("comboBoxFilter")->setCurrentText("Length");
  // The fixture does not call show() on the dialog, so this asks whether the box would be visible
  // if the dialog were.
  EXPECT_TRUE(Child<QSpinBox>("spinBoxSteps")->isVisibleTo(dialog.get()));
  const std::string prefix = data.Dir().File("length_");
  Child<QComboBox>("comboBoxFormat")->setCurrentText("png");
  Child<QLineEdit>("lineEditOutputPath")->setText(QString::fromStdString(prefix));
  dialog->OnStart();
  int ticks = 0;
  // The limit of 100 keeps a run that does not end from hanging the test; the count check below
  // then fails instead.
  while (dialog->IsRunning() && ticks < 100)
  {
    dialog->OnTimerRender();
    if (++ticks == 1)
    {
      EXPECT_EQ(Message(), "Writing #1/21");
    }
  }
  EXPECT_EQ(ticks, 21);
  // Length frames are numbered from 1, not by a filter value. The 21 frames are 20 steps with both
  // ends included.
  for (int n = 1; n <= 21; ++n)
    EXPECT_EQ(
        FileKind(FilterAnimationDialog::FramePath(QString::fromStdString(prefix), n, "png").toStdString()),
        "png")
        << n;
  EXPECT_FALSE(FileExists(prefix + "022.png"));
  // The last step is at the end bounds: the low bound at the longest track.
  double range[2] = {0, 0};
  // Read from the group after the run has ended: the filter keeps the values of the last frame.
  view->GetCurrentTrackGroup()->GetLengthThreshold(range);
  EXPECT_NEAR(range[0], Child<QDoubleSpinBox>("doubleSpinBoxEnd")->value(), 1e-6);
}

TEST_F(FilterAnimationGui, AnUnwritableFolderStopsTheRunWithOneMessage)
{
  Child<QSpinBox>("spinBoxStart")->setValue(10);
  Child<QSpinBox>("spinBoxEnd")->setValue(12);
  Child<QLineEdit>("lineEditOutputPath")->setText("/nonexistent-folder/run/frame");
  dialog->OnStart();
  // The first frame already fails. Three frames were due, so a run that went on would ask again
  // and break the count of one below. The .jpg in the message is the dialog's initial format,
  // which this test leaves alone.
  dialog->OnTimerRender();
  EXPECT_FALSE(dialog->IsRunning());
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_EQ(prompt.asked[0].title, "Error");
  EXPECT_EQ(prompt.asked[0].text, "Can not write to file /nonexistent-folder/run/frame010.jpg");
}

TEST_F(FilterAnimationGui, WriteNeedsAPrefixAndPreviewWritesNothing)
{
  // Spaces alone count as no prefix. The field stays blank for the preview below, which must run
  // without one.
  Child<QLineEdit>("lineEditOutputPath")->setText("   ");
  dialog->OnStart();
  EXPECT_FALSE(dialog->IsRunning());
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_EQ(prompt.asked[0].text, "Please enter output directory and prefix for the filename");
  Child<QSpinBox>("spinBoxStart")->setValue(3);
  Child<QSpinBox>("spinBoxEnd")->setValue(3);
  dialog->OnPreview();
  dialog->OnTimerRender();
  EXPECT_FALSE(dialog->IsRunning());
  // The dialog counts slices from 1 and the filter from 0, so 3 in the spin boxes becomes 2 here.
  // A range of one slice is over after one tick.
  EXPECT_EQ(view->GetCurrentTrackGroup()->GetSliceFilters()[0]->m_nSlice, 2);
  EXPECT_EQ(QDir(QString::fromStdString(data.Dir().Path())).entryList({"*.jpg"}).size(), 0);
}

class MainWindowTools : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(20, 20, 20, 1, 1, 1), Lines(40)));
  }

  MainWindow* Loaded()
  {
    MainWindow* w = new MainWindow();
    w->LoadTrackFile(Q(dir.File("tracks.trk")));
    // Loading goes on after LoadTrackFile returns, so events are processed until it ends, for up
    // to 30 seconds. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000));
    EXPECT_NE(w->GetDocument(), nullptr);
    // Drops what loading may have asked, so each test counts only the prompts of its own commands.
    prompt.asked.clear();
    return w;
  }

  // Answers the save dialog with the name (and the folder its browse would have moved to).
  void AnswerSaveTrack(const QString& name)
  {
    // The handler runs later, inside the save command, so it holds its own copy of the name. It
    // rejects a dialog of another type, and the save then does not go ahead.
    prompt.dialogHandler = [name](QDialog* d)
    {
      auto* dialog = qobject_cast<DialogSaveTrack*>(d);
      if (!dialog)
        return int(QDialog::Rejected);
      dialog->findChild<QLineEdit*>("m_editTrackFile")->setText(name);
      dialog->SetLastDir(QFileInfo(name).absolutePath());
      return int(QDialog::Accepted);
    };
  }

  TempDir dir;
  ScriptedPrompt prompt;
};

TEST_F(MainWindowTools, SaveTrackAsWritesTheDataSetAndTakesTheFolder)
{
  MainWindow* w = Loaded();
  QDir(Q(dir.Path())).mkdir("out");
  const QString target = Q(dir.File("out/all.trk"));
  AnswerSaveTrack(target);
  w->FileSaveAs();
  ASSERT_EQ(prompt.Of("dialog").size(), 1);
  EXPECT_EQ(prompt.Of("dialog")[0].title, "Save Track As");
  EXPECT_TRUE(prompt.Of("information").isEmpty());
  EXPECT_EQ(FileKind(target.toStdString()), "trk");
  EXPECT_EQ(w->GetLastDir(), Q(dir.File("out")));
  // Hidden files are counted too, so a temporary file left by the save would show.
  EXPECT_EQ(QDir(Q(dir.File("out"))).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "nothing left beside it";
}

TEST_F(MainWindowTools, AFailedSaveOverTheLoadedFileLeavesItWhole)
{
  MainWindow* w = Loaded();
  const std::string loaded = dir.File("tracks.trk");
  const std::string before = ReadWholeFile(loaded);
  // The file must be larger than the 2000 bytes allowed below, or the save would succeed and prove
  // nothing.
  ASSERT_GT(before.size(), 3000u);
  AnswerSaveTrack(Q(loaded));

  // Writes beyond 2000 bytes fail (as on a full disk).
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the save can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. Lowering the hard one as well would stop an ordinary user from
  // raising it again.
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  w->FileSaveAs();
  // Restored before any ASSERT can leave the test, as the limit holds for the whole process and
  // would cut the files of later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "Error");
  EXPECT_EQ(prompt.Of("information")[0].text, "Error occured while saving track file");
  // Compared as a bool so that a failure does not print two whole binary files.
  EXPECT_EQ(ReadWholeFile(loaded) == before, true) << "the loaded file is not cut";
  EXPECT_EQ(QDir(Q(dir.Path())).entryList({"*saving*"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(MainWindowTools, BriefSurfaceAndConvolutionEntriesReachTheirWindows)
{
  MainWindow* w = Loaded();
  TrackWindow* view = w->GetTrackWindow();
  for (QAction* a : {view->m_actTrackNewFromBrief, view->m_actShowTrackFrame, view->m_actShowConvMap,
                     view->m_actSaveAllTrackGroups})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

  prompt.dialogHandler = [](QDialog* d)
  {
    if (!qobject_cast<DialogLoadBrief*>(d))
      return int(QDialog::Rejected);
    // The blank first line and the leading space must be tolerated: the text yields two groups, A
    // and B, added after the existing ones.
    d->findChild<QPlainTextEdit*>("textEdit")->setPlainText("\n name(A);render(tube)\nname(B)\n");
    return int(QDialog::Accepted);
  };
  const int groups = view->GetTrackGroups().size();
  view->m_actTrackNewFromBrief->trigger();
  ASSERT_EQ(view->GetTrackGroups().size(), groups + 2);
  EXPECT_EQ(view->GetTrackGroups()[groups]->GetName(), "A");
  EXPECT_EQ(view->GetTrackGroups()[groups + 1]->GetName(), "B");

  TrackGroup* current = view->GetCurrentTrackGroup();
  ASSERT_NE(current, nullptr);
  view->m_actShowTrackFrame->trigger(); // checked now
  EXPECT_TRUE(w->GetTrackFrameWindow()->isVisible());
  EXPECT_TRUE(current->IsFrameShown());
  EXPECT_EQ(w->GetTrackFrameWindow()->GetTrackGroup(), current);
  // The action is a toggle, so the second trigger must undo both effects: the window hides and the
  // group's frame goes.
  view->m_actShowTrackFrame->trigger();
  EXPECT_FALSE(w->GetTrackFrameWindow()->isVisible());
  EXPECT_FALSE(current->IsFrameShown());

  view->m_actShowConvMap->trigger();
  EXPECT_TRUE(w->GetConvMapWindow()->isVisible());
  // The title shows that the last group loaded from the brief, B, is the current one.
  EXPECT_EQ(w->GetConvMapWindow()->windowTitle(), "B");
  w->FileAnimateFilter();
  EXPECT_TRUE(w->GetFilterAnimationDialog()->isVisible());
}
} // namespace
