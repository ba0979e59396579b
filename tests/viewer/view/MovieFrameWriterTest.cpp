// The movie frame window's settings: the leading row sets the frame count, the other rows follow it,
// and a start is refused with a message for settings that make no movie.

#include "MovieFrameWriter.h"
#include "TempDir.h"
#include "TrackViewFixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>

namespace
{

class MovieSettingsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseTestSettings();
    writer = std::make_unique<MovieFrameWriter>();
  }

  // Rows are told apart by the number at the end of the object name, so From(2) looks for
  // spinFrom2. The tests pass MovieFrameWriter's row constants here, which ties those constants to
  // the names of the widgets.
  QDoubleSpinBox* From(int row) { return Find<QDoubleSpinBox>(QStringLiteral("spinFrom%1").arg(row)); }
  QDoubleSpinBox* To(int row) { return Find<QDoubleSpinBox>(QStringLiteral("spinTo%1").arg(row)); }
  QDoubleSpinBox* Step(int row) { return Find<QDoubleSpinBox>(QStringLiteral("spinStep%1").arg(row)); }
  QCheckBox* Lead(int row) { return Find<QCheckBox>(QStringLiteral("checkLead%1").arg(row)); }
  QSpinBox* Frames() { return Find<QSpinBox>("spinFrames"); }
  QString Status() { return Find<QLabel>("labelStatus")->text(); }

  // Looks up a child widget by object name and type in the current writer. A miss is reported with
  // the name, but the null pointer still goes back to the caller, since a fatal gtest assertion
  // can't be used in a function that returns a value.
  template <class T> T* Find(const QString& name)
  {
    T* w = writer->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }

  // The tests replace this writer for each case, which destroys the old widgets. Look widgets up
  // again through the helpers instead of keeping their pointers across cases.
  std::unique_ptr<MovieFrameWriter> writer;
};

TEST_F(MovieSettingsTest, TheLeadingRowSetsTheFrameCountAndTheOtherStepsFollow)
{
  enum Edit
  {
    None,
    TypeFrames
  };
  struct Case
  {
    const char* name;
    int lead;
    double from, to, step; // of the leading row
    // Being the follower, elevation gets its range divided by the frame count as its step: 45 over
    // 90 frames gives 0.5.
    double elevationTo;    // elevation runs 0 .. this when it is not leading
    Edit edit;
    int typedFrames;
    int frames;
    double leadStep;      // signed
    double elevationStep; // signed
  };
  // The count is the leading range divided by the step, cut to a whole number: 10 / 3 gives 3
  // frames and the step stays 3. Going from 10 to 0 by 2 gives 5 frames, and elevation then moves
  // -20 / 5 = -4 a frame.
  const Case cases[] = {
      {"defaults: a full turn by degrees", MovieFrameWriter::RowAzimuth, 0, 360, 1, 0, None, 0, 360, 1, 0},
      {"90 frames, elevation follows by 0.5", MovieFrameWriter::RowAzimuth, 0, 90, 1, 45, None, 0, 90, 1,
       0.5},
      {"30 typed: step 12", MovieFrameWriter::RowAzimuth, 0, 360, 1, 0, TypeFrames, 30, 30, 12, 0},
      {"a remainder is dropped", MovieFrameWriter::RowAzimuth, 0, 10, 3, 0, None, 0, 3, 3, 0},
      {"downwards: a negative step", MovieFrameWriter::RowAzimuth, 10, 0, 2, -20, None, 0, 5, -2, -4},
      {"roll leads", MovieFrameWriter::RowRoll, 0, 20, 0.5, 10, None, 0, 40, 0.5, 0.25},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    writer = std::make_unique<MovieFrameWriter>();
    // The lead is chosen before any value is entered, so the range and step that follow go to the
    // row that drives the count.
    Lead(c.lead)->setChecked(true);
    From(c.lead)->setValue(c.from);
    To(c.lead)->setValue(c.to);
    Step(c.lead)->setValue(c.step);
    To(MovieFrameWriter::RowElevation)->setValue(c.elevationTo);
    // Typing a count works the other way round: the range stays and the leading step is derived
    // from it, 360 / 30 = 12.
    if (c.edit == TypeFrames)
      Frames()->setValue(c.typedFrames);

    EXPECT_EQ(Frames()->value(), c.frames);
    // The direction shows only in GetStep(); the box holds the size of the step. For 10 down to 0
    // the getter gives -2 and the box 2.
    EXPECT_DOUBLE_EQ(writer->GetStep(c.lead), c.leadStep);
    EXPECT_DOUBLE_EQ(Step(c.lead)->value(), std::fabs(c.leadStep));
    EXPECT_DOUBLE_EQ(writer->GetStep(MovieFrameWriter::RowElevation), c.elevationStep);
    EXPECT_DOUBLE_EQ(Step(MovieFrameWriter::RowElevation)->value(), std::fabs(c.elevationStep));
    for (int row = 0; row < MovieFrameWriter::RowCount; ++row)
      EXPECT_EQ(Step(row)->isEnabled(), row == c.lead) << "only the leading step is edited, row " << row;
  }
}

TEST_F(MovieSettingsTest, AStartIsRefusedWithTheReasonForSettingsThatMakeNoMovie)
{
  TempDir dir;
  struct Case
  {
    const char* name;
    double step;        // of the leading azimuth, 0 .. 360
    double to;          // of the leading azimuth
    const char* prefix; // for a write
    bool preview;
    const char* status;
    const char* frames; // as the box shows it
  };
  // The part after the last slash is the start of the file names and the part before it must be an
  // existing directory. folderOnly therefore has no prefix, and missing names a directory that is
  // never created.
  const std::string folder = dir.Path() + "/frame";
  const std::string missing = dir.Path() + "/missing/frame";
  const std::string folderOnly = dir.Path() + "/";
  // Each case breaks one thing and keeps the rest valid, so the message can only come from that. A
  // target of 0 leaves the azimuth no range, which the box shows as INF just like a zero step.
  const Case cases[] = {
      {"no step", 0, 360, folder.c_str(), false, "Invalid input: Leading step size can not be zero.", "INF"},
      {"no step, preview", 0, 360, folder.c_str(), true, "Invalid input: Leading step size can not be zero.",
       "INF"},
      {"no way to go", 1, 0, folder.c_str(), false,
       "Invalid input: Number of frames to write should be at least 1.", "INF"},
      {"no prefix", 1, 360, "", false, "Invalid input: File name prefix needed.", "360"},
      {"prefix of a folder only", 1, 360, folderOnly.c_str(), false,
       "Invalid input: File name prefix needed.", "360"},
      {"no folder", 1, 360, missing.c_str(), false, "Invalid input: Directory does not exist.", "360"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    writer = std::make_unique<MovieFrameWriter>();
    Step(MovieFrameWriter::RowAzimuth)->setValue(c.step);
    To(MovieFrameWriter::RowAzimuth)->setValue(c.to);
    Find<QLineEdit>("editPrefix")->setText(c.prefix);
    // The text is compared instead of value(), because INF is not a number the spin box could
    // return.
    EXPECT_EQ(Frames()->text(), c.frames);
    if (c.preview)
      writer->StartPreview();
    else
      writer->StartWriting();
    EXPECT_EQ(Status(), c.status);
    EXPECT_FALSE(writer->IsRunning());
  }
}

TEST_F(MovieSettingsTest, DollyFactorSpreadsTheRangeOverTheFramesOrHalfOfThemWhenLoopingBack)
{
  struct Case
  {
    const char* name;
    double azimuthTo; // 0 .. this by 1: the frame count
    double dollyTo;   // from 1
    bool loopBack;
    double factor;
  };
  // The factor is applied once per frame, so the frames multiply up to the target: 2^(1/10) taken
  // ten times gives 2. Looping back leaves 5 of the 10 frames for the way out, hence 2^(1/5). Half
  // of a single frame is 0 whole frames, and the factor stays 1.
  const Case cases[] = {
      {"10 frames to 2", 10, 2, false, std::pow(2.0, 1.0 / 10)},
      {"10 frames to 2 and back", 10, 2, true, std::pow(2.0, 1.0 / 5)},
      {"one frame and back: the camera stays", 1, 2, true, 1},
      {"one frame", 1, 2, false, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    writer = std::make_unique<MovieFrameWriter>();
    To(MovieFrameWriter::RowAzimuth)->setValue(c.azimuthTo);
    To(MovieFrameWriter::RowDolly)->setValue(c.dollyTo);
    Find<QCheckBox>("checkDollyLoopBack")->setChecked(c.loopBack);
    // No view to turn: the settings are taken, nothing starts.
    writer->StartPreview();
    EXPECT_FALSE(writer->IsRunning());
    EXPECT_DOUBLE_EQ(writer->GetDollyFactor(), c.factor);
  }
}

} // namespace
