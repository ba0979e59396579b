// ODF volumes and grid files through the main window: the file command with its question, volumes
// refused with a box, a data set closed while a volume loads, and the first group of a data set whose
// track file has a companion grid file.

#include "GridFixtures.h"
#include "GridFilter.h"
#include "GridGroup.h"
#include "MainWindowTestSupport.h"
#include "OdfData.h"
#include "OdfObject.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "panels/PanelTestSupport.h"

#include <QSignalSpy>

#include <atomic>
#include <functional>

namespace
{
// An ODF load is followed through two lists of the window: FileLoadOdf puts an OdfData among the
// running loads, and the result either moves to the data list and is shown, or is deleted with a
// box. Closing the data set must empty both. Load prepares the tracks, and optionally a grid file,
// that the commands work on.
class MainWindowOdf : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    window = new MainWindow();
  }

  // Three lines of ten points crossing at the centre of a 10^3 grid of 1 mm voxels (and, with `single`,
  // a one-point track after them), with the grid file's bytes beside it when there are any.
  bool Load(const std::string& gridBytes = std::string(), bool single = false)
  {
    std::vector<FixtureTrack> tracks;
    // The tracks get the indexes 0, 1 and 2 for x, y and z. Each runs from 0.5 to 9.5 and passes
    // the shared point 5.5 at i = 5. Grid records refer to these indexes.
    for (int axis = 0; axis < 3; ++axis)
    {
      FixtureTrack t;
      for (int i = 0; i < 10; ++i)
      {
        float p[3] = {5.5f, 5.5f, 5.5f};
        p[axis] = float(i) + 0.5f;
        t.points.insert(t.points.end(), p, p + 3);
      }
      tracks.push_back(t);
    }
    // Added last, so it gets index 3 and leaves the indexes of the three lines as they were.
    if (single)
    {
      FixtureTrack one;
      one.points = {2.5f, 2.5f, 2.5f};
      tracks.push_back(one);
    }
    EXPECT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(10, 10, 10, 1, 1, 1), tracks));
    // Written before the load starts, under the track file's base name, which is how the two are
    // paired.
    if (!gridBytes.empty())
    {
      EXPECT_TRUE(WriteWholeFile(dir.File("tracks.grid"), gridBytes));
    }
    window->LoadTrackFile(Q(dir.File("tracks.trk")));
    return QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000);
  }

  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* window = nullptr; // deletes itself when closed
};

// A grid record centred where the lines cross. Both boundary values and the entries of the list
// are track indexes.
GridRecordSpec Record(int32_t first, int32_t second, std::vector<int32_t> list = {})
{
  GridRecordSpec r;
  r.centre[0] = r.centre[1] = r.centre[2] = 5.5f;
  r.boundary[0] = first;
  r.boundary[1] = second;
  r.lists[0] = std::move(list);
  return r;
}
} // namespace

TEST_F(MainWindowOdf, LoadOdfAsksForTheFileAndShowsTheVolume)
{
  window->FileLoadOdf(); // no data set: nothing is asked, nothing is loaded
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_TRUE(window->GetOdfLoadsRunning().isEmpty());

  ASSERT_TRUE(Load());
  ASSERT_TRUE(WriteOdfAlongX(dir.File("recon_odf.nii"), 10, 10, 10));
  window->FileLoadOdf(); // cancelled
  EXPECT_TRUE(window->GetOdfLoadsRunning().isEmpty());
  const ScriptedPrompt::Record asked = prompt.Of("open").last();
  EXPECT_EQ(asked.title, "Select ODF file");
  EXPECT_EQ(asked.text, "Uncompressed Nifti files (*.nii)");
  // The question opens in the folder of the loaded track file.
  EXPECT_EQ(asked.dir, Q(dir.Path()));

  prompt.fileAnswers << Q(dir.File("recon_odf.nii"));
  window->FileLoadOdf();
  // The volume arrives later through the event loop; by the time it is listed it must have left
  // the running loads and be the one on screen.
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->GetOdfDataList().size() == 1; }, 30000));
  EXPECT_TRUE(window->GetOdfLoadsRunning().isEmpty());
  ASSERT_NE(window->GetTrackWindow()->GetOdfObject(), nullptr);
  EXPECT_EQ(window->GetTrackWindow()->GetOdfObject()->GetOdfData(), window->GetOdfDataList()[0]);
  // A result delivered twice is taken once.
  window->OnOdfDataLoaded(window->GetOdfDataList()[0]);
  EXPECT_EQ(window->GetOdfDataList().size(), 1);
  EXPECT_TRUE(prompt.Of("information").isEmpty());
}

TEST_F(MainWindowOdf, RefusedVolumesAreReportedAndDeleted)
{
  ASSERT_TRUE(Load());
  OdfVolumeSpec notFloat;
  // In NIfTI, datatype 4 is a signed 16-bit integer, so the file is readable but its samples are
  // not floats.
  notFloat.datatype = 4;
  struct Case
  {
    const char* name;
    std::function<bool(const std::string&)> write;
    QString expected;
  };
  const std::string other = dir.File("other_odf.nii"), bad = dir.File("bad_odf.nii");
  const Case cases[] = {
      {"another grid", [](const std::string& p) { return WriteOdfAlongX(p, 8, 10, 10); },
       "ODF volume does not match the track volume " + Q(other) + "."},
      {"not float",
       [&](const std::string& p)
       { return WriteOdfVolume(p, notFloat, OdfSamples(notFloat, [](int, int, int, int) { return 1.0f; })); },
       "Not a valid odf file " + Q(bad) + "."},
  };
  // In the same order as the cases, whose expected texts name these paths.
  const std::string paths[] = {other, bad};
  for (int i = 0; i < 2; ++i)
  {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.write(paths[i]));
    // Cleared for each case, so that the count of boxes below belongs to this case alone.
    prompt.asked.clear();
    prompt.fileAnswers << Q(paths[i]);
    window->FileLoadOdf();
    // Read before events are processed: the load is still listed and its pointer can be taken.
    ASSERT_EQ(window->GetOdfLoadsRunning().size(), 1);
    // QPointer turns null when the object is destroyed, so the wait below is for the deletion
    // itself. The box must have been shown by then.
    QPointer<OdfData> odf = window->GetOdfLoadsRunning()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return odf.isNull(); }, 30000));
    ASSERT_EQ(prompt.Of("information").size(), 1);
    EXPECT_EQ(prompt.Of("information")[0].title, "Error");
    EXPECT_EQ(prompt.Of("information")[0].text, c.expected);
    EXPECT_TRUE(window->GetOdfDataList().isEmpty());
    EXPECT_EQ(window->GetTrackWindow()->GetOdfObject(), nullptr);
  }
}

TEST_F(MainWindowOdf, ClosingTheDataSetDuringALoadDeletesItsVolumeUnseen)
{
  ASSERT_TRUE(Load());
  ASSERT_TRUE(WriteOdfAlongX(dir.File("recon_odf.nii"), 10, 10, 10));
  // Rounds 0 and 2 close the data set right after the load is started, round 1 after the worker
  // has reported its result. Repeating it also shows that a closed load does not hinder the next
  // one.
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    prompt.fileAnswers << Q(dir.File("recon_odf.nii"));
    window->FileLoadOdf();
    ASSERT_EQ(window->GetOdfLoadsRunning().size(), 1);
    OdfData* odf = window->GetOdfLoadsRunning()[0];
    bool deleted = false;
    // The signal is emitted during destruction, so the flag shows whether the volume is gone as
    // soon as CloseDoc returns, with no events processed in between.
    QObject::connect(odf, &QObject::destroyed, [&deleted] { deleted = true; });
    // The second round lets the load finish first: its result is then waiting in the queue.
    std::atomic<bool> finished{false};
    if (round == 1)
    {
      // A direct connection runs the lambda in the thread that emits, hence the atomic flag. A
      // queued one would have to wait for the event loop, just like the result it is meant to
      // announce.
      QObject::connect(
          odf, &OdfData::DataLoaded, odf, [&finished] { finished = true; }, Qt::DirectConnection);
      ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished.load(); }, 30000));
    }
    window->CloseDoc();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(window->GetOdfLoadsRunning().isEmpty());
    // Whatever the worker reported before it stopped is handled now and must find nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->GetOdfDataList().isEmpty());
    EXPECT_EQ(window->GetTrackWindow()->GetOdfObject(), nullptr);
    EXPECT_TRUE(prompt.Of("information").isEmpty());
    // A late result must not attach itself to the next data set either, so one is opened and the
    // events are processed again.
    ASSERT_TRUE(Load());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->GetTrackWindow()->GetOdfObject(), nullptr);
  }
  // The worker starts again for the next data set.
  prompt.fileAnswers << Q(dir.File("recon_odf.nii"));
  window->FileLoadOdf();
  EXPECT_TRUE(QTest::qWaitFor([this] { return window->GetOdfDataList().size() == 1; }, 30000));
}

TEST_F(MainWindowOdf, CompanionGridFileGivesAGridGroupOrABoxAndATrackGroup)
{
  struct Case
  {
    const char* name;
    std::string grid;
    bool single;
    bool valid;
  };
  // Three bytes short, the file ends inside its second record while the first is whole. One broken
  // record is enough to refuse the entire file.
  std::string cut = GridFileBytes(GridFileSpec{}, {Record(0, 1), Record(0, 1, {2})});
  cut.resize(cut.size() - 3);
  // Load makes tracks 0 to 2, so list index 7 points past the end. With the extra track, index 3
  // exists but has a single point, which is refused as a boundary.
  const Case cases[] = {
      {"valid", GridFileBytes(GridFileSpec{}, {Record(0, 1, {2}), Record(1, 2)}), false, true},
      {"index past the tracks", GridFileBytes(GridFileSpec{}, {Record(0, 1, {7})}), false, false},
      {"one-point boundary", GridFileBytes(GridFileSpec{}, {Record(0, 3)}), true, false},
      {"cut record", cut, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new spy for each case starts counting at zero; the signal must come exactly once per load,
    // carrying whether the grid file was accepted.
    QSignalSpy loaded(window, &MainWindow::GridTrackLoaded);
    prompt.asked.clear();
    ASSERT_TRUE(Load(c.grid, c.single));
    TrackWindow* view = window->GetTrackWindow();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].toBool(), c.valid);
    if (c.valid)
    {
      ASSERT_EQ(view->GetGridGroups().size(), 1);
      EXPECT_EQ(view->GetGridGroups()[0]->GetName(), "Grid 1");
      // Filters of other types may be in the group too, so the slice filters are counted by type.
      int slices = 0;
      for (GridFilter* filter : view->GetGridGroups()[0]->GetFilters())
        slices += filter->GetType() == GridFilter::GridFilterTypeSlice ? 1 : 0;
      EXPECT_EQ(slices, 3);
      EXPECT_TRUE(view->GetTrackGroups().isEmpty());
      EXPECT_TRUE(prompt.Of("information").isEmpty());
    }
    else
    {
      // A refused grid file does not refuse the data set: its tracks open as an ordinary track
      // group, along with one box naming the grid file.
      EXPECT_TRUE(view->GetGridGroups().isEmpty());
      ASSERT_EQ(view->GetTrackGroups().size(), 1);
      EXPECT_EQ(view->GetTrackGroups()[0]->GetName(), "Track 1");
      ASSERT_EQ(prompt.Of("information").size(), 1);
      EXPECT_EQ(prompt.Of("information")[0].title, "Error");
      EXPECT_EQ(prompt.Of("information")[0].text,
                "Can not read grid file " + Q(dir.File("tracks.grid")) + ".");
    }
    // The cases share one window and one set of file names, so each leaves the window empty and
    // the companion file removed.
    window->CloseDoc();
    QFile::remove(Q(dir.File("tracks.grid")));
  }
}
