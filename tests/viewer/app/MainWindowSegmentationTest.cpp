// A segmentation as the user loads it (File > "Load Segmentation...") and selects tracks with
// ("New Track Group From Segmentation"), over track files in several voxel orders: a label file whose
// orientation is held in the sform alone, as nibabel and DIPY write it, selects the tracks that the same
// file with its orientation in the qform selects.

#include "MainWindow.h"
#include "ScriptedPrompt.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "VolumeFixtures.h"
#include "widgets/WidgetTestSupport.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A grid that is not a cube, with voxel sizes that differ per axis.
const int kDims[3] = {7, 5, 4};
const float kVoxel[3] = {1.5f, 2.f, 2.5f};

// One short track inside each corner voxel of the grid, in stored (file) voxel coordinates; corner c is
// at the far end of axis a when bit a of c is set.
std::vector<FixtureTrack> CornerTracks()
{
  std::vector<FixtureTrack> tracks;
  for (int c = 0; c < 8; ++c)
  {
    FixtureTrack t;
    for (float along : {0.2f, 0.8f})
    {
      for (int a = 0; a < 3; ++a)
      {
        const int voxel = (c >> a) & 1 ? kDims[a] - 1 : 0;
        t.points.push_back((float(voxel) + (a == 0 ? along : 0.5f)) * kVoxel[a]);
      }
    }
    tracks.push_back(t);
  }
  return tracks;
}

// Label 1 in two corner voxels, (0, 0, 0) and (6, 0, 3), in stored order: the corners of tracks 0 and 5.
// Any axis read the wrong way round moves one of them onto another track's corner.
const std::vector<int> kLabelledTracks = {0, 5};

std::vector<double> Labels()
{
  std::vector<double> values(size_t(kDims[0] * kDims[1] * kDims[2]), 0.0);
  values[0] = 1;
  values[size_t(6 + kDims[0] * (0 + kDims[1] * 3))] = 1;
  return values;
}

// Answers the segmentation dialog with this file and no look-up table.
void AnswerSegmentationDialog(ScriptedPrompt& prompt, const QString& file)
{
  prompt.dialogHandler = [file](QDialog* d)
  {
    d->findChild<QLineEdit*>("m_editSegmentationFile")->setText(file);
    d->findChild<QCheckBox*>("m_checkLUT")->setChecked(false);
    d->setResult(QDialog::Rejected);
    d->findChild<QDialogButtonBox*>("m_buttonBox")->button(QDialogButtonBox::Ok)->click();
    return d->result();
  };
}

struct OrientationForm
{
  const char* name;
  bool sform; // the orientation moved from the qform into the sform
};

TEST(MainWindowSegmentation, SformOnlyLabelsSelectTheTracksOfTheirQformForm)
{
  UseWidgetTestSettings();
  TempDir dir;
  ScriptedPrompt prompt;
  const OrientationForm forms[] = {{"qform", false}, {"sform", true}};
  // LPS is the control: there the two forms never differed.
  for (const char* order : {"RAS", "LAS", "LPI", "LPS"})
  {
    SCOPED_TRACE(order);
    const std::string base = dir.File(order);
    const float origin[3] = {-12.f, 7.f, -3.f};
    const mat44 toRas = VoxelOrderToRas(order, kVoxel, origin);
    TRACK_HEADER header =
        MakeTrackHeader(kDims[0], kDims[1], kDims[2], kVoxel[0], kVoxel[1], kVoxel[2], 0, 0, order);
    std::memcpy(header.voxel_to_ras, toRas.m, sizeof header.voxel_to_ras);
    ASSERT_TRUE(WriteTrackFile(base + ".trk", header, CornerTracks()));

    VolumeFixtureSpec spec;
    spec.dims = {kDims[0], kDims[1], kDims[2]};
    spec.pixdim = {kVoxel[0], kVoxel[1], kVoxel[2]};
    spec.SetQform(toRas);
    const std::string qform = WriteVolumeFixture(base + "_qform", VolumeForm::Nii, spec, Labels());
    ASSERT_FALSE(qform.empty());
    const std::string sform = base + "_sform.nii";
    ASSERT_TRUE(WriteWholeFile(sform, ReadWholeFile(qform)));
    ASSERT_TRUE(MoveOrientationToSform(sform));

    QPointer<MainWindow> window = new MainWindow();
    window->LoadTrackFile(QString::fromStdString(base + ".trk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsLoading() && window->GetDocument(); }, 30000));
    TrackWindow* view = window->GetTrackWindow();
    for (const OrientationForm& form : forms)
    {
      SCOPED_TRACE(form.name);
      AnswerSegmentationDialog(prompt, QString::fromStdString(form.sform ? sform : qform));
      prompt.asked.clear();
      window->GetLoadSegmentationAction()->trigger();
      ASSERT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").value(0).text.toStdString();
      Segmentation* seg = view->GetCurrentSegmentation();
      ASSERT_NE(seg, nullptr);
      EXPECT_EQ(seg->GetName().toStdString(), std::string(order) + "_" + form.name);

      view->m_actTrackNewFromSegmentation->trigger();
      TrackGroup* group = view->GetCurrentTrackGroup();
      ASSERT_NE(group, nullptr);
      std::vector<int> shown;
      for (int64_t i = 0; i < group->GetNumberOfTracks(); ++i)
        if (group->IsInWeightWindow(i))
          shown.push_back(int(i));
      EXPECT_EQ(shown, kLabelledTracks) << "tracks selected by the labels";
    }
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
  }
}
} // namespace
