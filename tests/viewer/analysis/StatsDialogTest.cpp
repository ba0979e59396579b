// The statistics window over a view of three straight tracks: its lists, the histogram's text and
// bins, the distance plot, the export files and the remembered settings.

#include "PlotWidget.h"
#include "CutWrite.h"
#include "ScriptedPrompt.h"
#include "StatsDialog.h"
#include "../view/TrackViewFixture.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTabWidget>

#include <numeric>

namespace
{
// Along x at (y, 5) from x0 to x1, the scalar equal to x, two properties.
FixtureTrack Along(float y, int x0, int x1, float p0, float p1)
{
  FixtureTrack t;
  for (int x = x0; x <= x1; ++x)
  {
    t.points.insert(t.points.end(), {float(x), y, 5.f});
    t.scalars.push_back(float(x));
  }
  t.properties = {p0, p1};
  return t;
}

QStringList Items(const QComboBox* box)
{
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items << box->itemText(i);
  return items;
}

double Sum(const PlotWidget* plot)
{
  return plot->GetCount() ? std::accumulate(plot->GetY(), plot->GetY() + plot->GetCount(), 0.0) : 0.0;
}

QString ReadFile(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}
} // namespace

class StatsDialogTest : public AttachedViewTest
{
protected:
  // Lengths 10, 4 and 15 mm; 11, 5 and 16 points.
  StatsDialogTest()
      : AttachedViewTest(20, 20, 20, 1, 1, 1,
                         {Along(5, 2, 12, 1, 10), Along(6, 4, 8, 2, 20), Along(7, 1, 16, 3, 30)}, 1, 2)
  {
  }

  void SetUp() override
  {
    AttachedViewTest::SetUp();
    group = AddGroup("Track 1");
  }

  std::unique_ptr<StatsDialog> Open()
  {
    auto dialog = std::make_unique<StatsDialog>(view.get());
    type = dialog->findChild<QComboBox*>("comboType");
    object = dialog->findChild<QComboBox*>("comboObject");
    scalar = dialog->findChild<QComboBox*>("comboScalar");
    meanScalar = dialog->findChild<QComboBox*>("comboMeanScalar");
    bins = dialog->findChild<QComboBox*>("comboBins");
    yAxis = dialog->findChild<QComboBox*>("comboYAxis");
    step = dialog->findChild<QDoubleSpinBox*>("spinStep");
    tabs = dialog->findChild<QTabWidget*>("tabWidget");
    histogram = dialog->findChild<PlotWidget*>("plotHistogram");
    mean = dialog->findChild<PlotWidget*>("plotMean");
    return dialog;
  }

  TrackGroup* group = nullptr;
  QComboBox *type = nullptr, *object = nullptr, *scalar = nullptr, *meanScalar = nullptr, *bins = nullptr,
            *yAxis = nullptr;
  QDoubleSpinBox* step = nullptr;
  QTabWidget* tabs = nullptr;
  PlotWidget *histogram = nullptr, *mean = nullptr;
};

TEST_F(StatsDialogTest, OpensOnTheFirstGroupsLengths)
{
  auto dialog = Open();
  EXPECT_EQ(QStringList({"TrackGroup"}), Items(type)); // no image: no ROI kind
  EXPECT_EQ(QStringList({"Track 1", "All"}), Items(object));
  EXPECT_EQ(QStringList({"property0", "property1", "scalar0", "Length"}), Items(scalar));
  EXPECT_EQ(QStringList({"scalar0", "Count"}), Items(meanScalar));
  EXPECT_EQ(QStringList({"Track Count", "Point Count"}), Items(yAxis));
  EXPECT_EQ(QSize(400, 400), dialog->size());
  EXPECT_EQ(QString("50"), bins->currentText());
  EXPECT_DOUBLE_EQ(2, step->value());

  // The first quantity: the first property, 1, 2 and 3 over the three tracks.
  EXPECT_EQ(QString("property0"), histogram->GetXLabel());
  EXPECT_TRUE(dialog->GetStatsText().contains("Minimum property0:\n1 \n\nMaximum property0:\n3 \n"));

  scalar->setCurrentIndex(scalar->count() - 1);
  ASSERT_EQ(50, histogram->GetCount());
  EXPECT_DOUBLE_EQ(3, Sum(histogram));
  EXPECT_EQ(QString("Length"), histogram->GetXLabel());
  EXPECT_EQ(QString("mm"), histogram->GetXUnit());
  EXPECT_EQ(QString("Track Count"), histogram->GetYLabel());
  const QString text = dialog->GetStatsText();
  EXPECT_TRUE(text.startsWith("TrackGroup:\nTrack 1\n\nNumber of tracks:\n3\n\nMean Vector:\n("))
      << qPrintable(text);
  EXPECT_TRUE(text.contains(
      "\n\nMinimum Length:\n4 mm\n\nMaximum Length:\n15 mm\n\nMean Length: \n9.66667 +/- 5.50757 mm\n\n"))
      << qPrintable(text);
  // No disk filters the group: the distance tab is off.
  EXPECT_FALSE(tabs->isTabEnabled(1));
}

TEST_F(StatsDialogTest, BinTextsOutsideTwoToTheLimitChangeNothing)
{
  auto dialog = Open();
  scalar->setCurrentIndex(scalar->count() - 1); // lengths 10, 4 and 15
  bins->setEditText("10");
  ASSERT_EQ(10, histogram->GetCount());
  const QString text = dialog->GetStatsText();
  for (const char* refused : {"1", "abc", "", "2000000000", "100001"})
  {
    bins->setEditText(refused);
    EXPECT_EQ(10, histogram->GetCount()) << refused;
    EXPECT_EQ(text, dialog->GetStatsText()) << refused;
  }
  bins->setEditText("3");
  ASSERT_EQ(3, histogram->GetCount());
  // Bins from the minimum, each (15 - 4) / 3 wide.
  EXPECT_DOUBLE_EQ(4, histogram->GetX()[0]);
  EXPECT_DOUBLE_EQ(4 + 11.0 / 3, histogram->GetX()[1]);
}

TEST_F(StatsDialogTest, EveryWeightAboveZeroIsCountedWhateverTheWeightWindow)
{
  // A weighted group whose weight window shows two of its three tracks: the gather still finds three
  // values, and counts what it found.
  group->m_fWeights[0] = 1.0f;
  group->m_fWeights[1] = 0.25f;
  group->m_fWeights[2] = 1.0f;
  group->m_dWeightThreshold[0] = 0.5;
  group->m_nNumberOfShownTracks = 2;
  auto dialog = Open();
  EXPECT_DOUBLE_EQ(3, Sum(histogram));
  EXPECT_TRUE(dialog->GetStatsText().contains("Number of tracks:\n3\n"))
      << qPrintable(dialog->GetStatsText());
}

TEST_F(StatsDialogTest, ScalarOfAllUsesATemporaryGroupsStatistics)
{
  view->RefreshTrackGroupStats(group);
  const double groupMean = group->m_vecStatsMean[2 + 1];
  const double groupSD = group->m_vecStatsSD[2 + 1];
  auto dialog = Open();
  object->setCurrentIndex(1); // "All"
  scalar->setCurrentIndex(2); // scalar0
  ASSERT_EQ(1, view->GetTrackGroups().size());
  EXPECT_DOUBLE_EQ(3, Sum(histogram));
  const QString text = dialog->GetStatsText();
  EXPECT_TRUE(text.startsWith("TrackGroup:\nAll\n\nNumber of tracks:\n3\n")) << qPrintable(text);
  // Per-track means of scalar = x along straight tracks: their middles 7, 6 and 8.5.
  EXPECT_TRUE(text.contains("Minimum scalar0:\n6 \n\nMaximum scalar0:\n8.5 \n")) << qPrintable(text);
  EXPECT_TRUE(text.contains(QString("Mean scalar0: \n%1 +/- %2 \n").arg(groupMean).arg(groupSD)))
      << qPrintable(text);
}

TEST_F(StatsDialogTest, PerPointModeCountsPoints)
{
  auto dialog = Open();
  scalar->setCurrentIndex(2);
  yAxis->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(32, Sum(histogram));
  EXPECT_EQ(QString("Point Count"), histogram->GetYLabel());
  EXPECT_TRUE(dialog->GetStatsText().contains("Number of points:\n32\n"))
      << qPrintable(dialog->GetStatsText());
  EXPECT_TRUE(dialog->GetStatsText().contains("Minimum scalar0:\n1 \n\nMaximum scalar0:\n16 \n"));
}

TEST_F(StatsDialogTest, HelixAnglesOnlyWhereTheListOffersThem)
{
  view->SetTrackGroupColorCode(TrackColorCodeHelixAngle, group);
  auto dialog = Open();
  EXPECT_EQ(QStringList({"property0", "property1", "scalar0", "Helix Angle", "Length"}), Items(scalar));
  scalar->setCurrentIndex(3);
  EXPECT_DOUBLE_EQ(3, Sum(histogram));
  EXPECT_EQ(QString("Helix Angle"), histogram->GetXLabel());

  // "All" keeps the list built for the group; it has no helix, so nothing is gathered.
  object->setCurrentIndex(1);
  EXPECT_EQ(0, histogram->GetCount());
  EXPECT_EQ(QString("TrackGroup:\nAll\n\nNumber of tracks:\n3\n\n"), dialog->GetStatsText());
}

// The axis title and the text's count name what the bars count: points only for a group's per-point
// scalar in the per-point mode; tracks for every other quantity, and for "All" in either mode, whatever
// the Y axis choice. The three tracks hold 32 points. "Helix Angle" of a group that is not coloured by it
// gathers nothing.
TEST_F(StatsDialogTest, TheCountNamesWhatTheBarsCountAndHelixAnglesNeedTheGroupsColouring)
{
  view->SetTrackGroupColorCode(TrackColorCodeHelixAngle, group);
  TrackGroup* plain = AddGroup("Track 2");
  ASSERT_NE(TrackColorCodeHelixAngle, plain->GetColorCode());
  ASSERT_EQ(32, plain->m_nNumberOfShownPoints);
  auto dialog = Open(); // the lists are built for the first group, "Helix Angle" among them
  ASSERT_EQ(QStringList({"property0", "property1", "scalar0", "Helix Angle", "Length"}), Items(scalar));

  struct Case
  {
    const char* object;
    const char* quantity;
    int yAxis;
    const char* yTitle;
    const char* noun;
    int count; // the count of the text, and the bars' sum where plotted
    bool plotted;
  } cases[] = {
      {"Track 1", "property1", 0, "Track Count", "tracks", 3, true},
      {"Track 1", "property1", 1, "Track Count", "tracks", 3, true},
      {"Track 1", "scalar0", 0, "Track Count", "tracks", 3, true},
      {"Track 1", "scalar0", 1, "Point Count", "points", 32, true},
      {"Track 1", "Helix Angle", 0, "Track Count", "tracks", 3, true},
      {"Track 1", "Helix Angle", 1, "Track Count", "tracks", 3, true},
      {"Track 1", "Length", 0, "Track Count", "tracks", 3, true},
      {"Track 1", "Length", 1, "Track Count", "tracks", 3, true},
      {"All", "property0", 0, "Track Count", "tracks", 3, true},
      {"All", "property0", 1, "Track Count", "tracks", 3, true},
      {"All", "scalar0", 0, "Track Count", "tracks", 3, true},
      {"All", "scalar0", 1, "Track Count", "tracks", 3, true}, // every track's mean, as ever
      {"All", "Helix Angle", 0, "Track Count", "tracks", 3, false},
      {"All", "Helix Angle", 1, "Track Count", "tracks", 3, false},
      {"All", "Length", 0, "Track Count", "tracks", 3, true},
      {"All", "Length", 1, "Track Count", "tracks", 3, true},
      {"Track 2", "Helix Angle", 0, "Track Count", "tracks", 3, false},
      {"Track 2", "Helix Angle", 1, "Track Count", "tracks", 3, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.object) + " " + c.quantity + " " + std::to_string(c.yAxis));
    yAxis->setCurrentIndex(c.yAxis);
    object->setCurrentText(c.object);
    scalar->setCurrentText(c.quantity);
    ASSERT_EQ(QString(c.object), object->currentText());
    ASSERT_EQ(QString(c.quantity), scalar->currentText());
    // Set again, so that the last change alone cannot have left an earlier case's result.
    histogram->Clear(false);
    dialog->UpdatePlotHistogram();
    const QString text = dialog->GetStatsText();
    const QString head =
        QString("TrackGroup:\n%1\n\nNumber of %2:\n%3\n").arg(c.object, c.noun, QString::number(c.count));
    EXPECT_TRUE(text.startsWith(head)) << qPrintable(text);
    EXPECT_EQ(c.yTitle, histogram->GetYLabel().toStdString());
    EXPECT_EQ(c.quantity, histogram->GetXLabel().toStdString());
    if (c.plotted)
    {
      EXPECT_EQ(50, histogram->GetCount());
      EXPECT_DOUBLE_EQ(c.count, Sum(histogram));
    }
    else
    {
      // The short text and an empty plot: no angles of any other group.
      EXPECT_EQ(0, histogram->GetCount());
      EXPECT_EQ((head + "\n").toStdString(), text.toStdString());
    }
  }

  // The first group loses its colouring while the window is open: its "Helix Angle" is empty too.
  view->SetTrackGroupColorCode(TrackColorCodeDirectional, group);
  yAxis->setCurrentIndex(0);
  object->setCurrentText("Track 1");
  scalar->setCurrentText("Helix Angle");
  dialog->UpdatePlotHistogram();
  EXPECT_EQ(0, histogram->GetCount());
  EXPECT_EQ(QString("TrackGroup:\nTrack 1\n\nNumber of tracks:\n3\n\n"), dialog->GetStatsText());
}

TEST_F(StatsDialogTest, AScalarIsNotTakenForHelixAnglesOfAGroupRecolouredLater)
{
  auto dialog = Open(); // the list has no "Helix Angle"
  view->SetTrackGroupColorCode(TrackColorCodeHelixAngle, group);
  scalar->setCurrentIndex(2); // second last: scalar0
  EXPECT_EQ(QString("scalar0"), histogram->GetXLabel());
  EXPECT_TRUE(dialog->GetStatsText().contains("Minimum scalar0:\n6 \n"))
      << qPrintable(dialog->GetStatsText());
}

TEST_F(StatsDialogTest, DistancePlotOfAGroupFilteredByADisk)
{
  ROI* disk = view->ROINewDisk();
  ASSERT_NE(nullptr, disk);
  int centre[3] = {7, 6, 5}; // plane x = 7.5 mm
  view->SetROICenter(centre, disk);
  view->SetROIRadius(5, disk);
  view->ToggleROIFilter(group, disk);
  ASSERT_EQ(3, group->m_nNumberOfShownTracks);

  auto dialog = Open();
  EXPECT_TRUE(tabs->isTabEnabled(1));
  ASSERT_GT(mean->GetCount(), 0);
  EXPECT_EQ(QString("Distance to ") + disk->GetName(), mean->GetXLabel());
  EXPECT_EQ(QString("mm"), mean->GetXUnit());
  EXPECT_EQ(QString("scalar0"), mean->GetYLabel());
  ASSERT_NE(nullptr, mean->GetSD());
  // Every sample lies a whole number of 2 mm steps from x = 7.5, where the scalar equals x.
  for (int i = 0; i < mean->GetCount(); ++i)
  {
    const double x = mean->GetX()[i];
    EXPECT_NEAR(7.5 + x, mean->GetY()[i], 1e-5) << x;
    EXPECT_NEAR(0, mean->GetSD()[i], 1e-5) << x;
  }
  EXPECT_DOUBLE_EQ(-6, mean->GetX()[0]); // x = 1.5: only the longest track
  EXPECT_DOUBLE_EQ(8, mean->GetX()[mean->GetCount() - 1]);

  meanScalar->setCurrentIndex(1); // "Count"
  EXPECT_EQ(nullptr, mean->GetSD());
  const std::map<double, double> counts = {{-6, 1}, {-4, 2}, {-2, 3}, {0, 3}, {2, 2}, {4, 2}, {6, 1}, {8, 1}};
  ASSERT_EQ(int(counts.size()), mean->GetCount());
  for (int i = 0; i < mean->GetCount(); ++i)
    EXPECT_DOUBLE_EQ(counts.at(mean->GetX()[i]), mean->GetY()[i]) << mean->GetX()[i];
}

TEST_F(StatsDialogTest, ExportFiltersDecideSuffixAndForm)
{
  TempDir out;
  const QString dir = QString::fromStdString(out.Path());
  ScriptedPrompt prompt;
  auto dialog = Open();
  scalar->setCurrentIndex(scalar->count() - 1);
  const QString csvHeader = "\"Length (mm)\",\"Track Count\"\n";
  const QString trackFile = data.Doc().GetTrackFileName(0);

  struct Case
  {
    const char* typed;
    const char* filter;
    const char* written;
    bool csv;
  } cases[] = {
      {"stats", "Text CSV (*.csv)", "stats.csv", true},
      {"stats2.txt", "Text CSV (*.csv)", "stats2.txt", true},
      {"stats3", "All Files (*)", "stats3", false},
      {"stats4", "Generic Text (*.txt)", "stats4.txt", false},
  };
  for (const Case& c : cases)
  {
    prompt.fileAnswers = QStringList{dir + "/" + c.typed};
    prompt.selectedFilterAnswer = c.filter;
    dialog->Export();
    const QString contents = ReadFile(dir + "/" + c.written);
    if (c.csv)
    {
      EXPECT_TRUE(contents.startsWith(csvHeader)) << c.typed;
      EXPECT_EQ(51, contents.count('\n')) << c.typed;
    }
    else
    {
      EXPECT_TRUE(contents.startsWith("Velumine (Version 0.1.0)\n\nTrack file: " + trackFile + "\n\n" +
                                      dialog->GetStatsText() + "Number of points: 50\n\nLength (mm)\n"))
          << c.typed << qPrintable(contents.left(300));
    }
  }
  EXPECT_FALSE(QFile::exists(dir + "/stats"));
  // The first proposal starts in the working folder, later ones in the folder last written to.
  const QList<ScriptedPrompt::Record> asked = prompt.Of("save");
  ASSERT_EQ(4, asked.size());
  EXPECT_EQ(QDir::current().absoluteFilePath("tracks-Track_1"), asked[0].dir);
  EXPECT_EQ(dir + "/tracks-Track_1", asked[1].dir);
  EXPECT_EQ(QString("Generic Text (*.txt);;Text CSV (*.csv);;All Files (*)"), asked[0].text);
  EXPECT_TRUE(prompt.Of("information").isEmpty());

  // A folder that is not there: one box, the folder still remembered.
  prompt.fileAnswers = QStringList{dir + "/missing/stats"};
  prompt.selectedFilterAnswer = "Generic Text (*.txt)";
  dialog->Export();
  ASSERT_EQ(1, prompt.Of("information").size());
  EXPECT_EQ(QString("Error"), prompt.Of("information")[0].title);
  EXPECT_EQ("Can not write file to " + dir + "/missing/stats.txt.", prompt.Of("information")[0].text);

  // Cancelled: nothing asked further, nothing written.
  prompt.fileAnswers.clear();
  dialog->Export();
  EXPECT_EQ(1, prompt.Of("information").size());
  dialog.reset();
  EXPECT_EQ(dir + "/missing", QSettings().value("StatsDialog/LastDir").toString());
}

TEST_F(StatsDialogTest, AnExportCutPartWayKeepsTheOldFileAndSaysSo)
{
  TempDir out;
  ScriptedPrompt prompt;
  auto dialog = Open();
  const OldFiles old(out.Path(), {"stats.txt"});
  prompt.fileAnswers = QStringList{QString::fromStdString(out.File("stats.txt"))};
  prompt.selectedFilterAnswer = "Generic Text (*.txt)";
  {
    const FileSizeLimit limit(64);
    ASSERT_TRUE(limit.IsSet());
    dialog->Export();
  }
  ASSERT_EQ(1, prompt.Of("information").size());
  EXPECT_EQ("Can not write file to " + QString::fromStdString(out.File("stats.txt")) + ".",
            prompt.Of("information")[0].text);
  EXPECT_EQ("", old.Changes());
}

TEST_F(StatsDialogTest, DistanceTabExportsItsPlot)
{
  ROI* disk = view->ROINewDisk();
  int centre[3] = {7, 6, 5};
  view->SetROICenter(centre, disk);
  view->SetROIRadius(5, disk);
  view->ToggleROIFilter(group, disk);
  auto dialog = Open();
  tabs->setCurrentIndex(1);
  const QString text = dialog->ExportText(false);
  EXPECT_TRUE(text.contains("\n\nTrackGroup: Track 1\n\nNumber of points: 8\n\nDistance to " +
                            disk->GetName() + " (mm)\n"))
      << qPrintable(text);
  EXPECT_TRUE(text.contains("\n\nSD of scalar0\n"));
  EXPECT_TRUE(dialog->ExportText(true).startsWith("\"Distance to " + disk->GetName() +
                                                  " (mm)\",\"scalar0\",\"SD of scalar0\"\n"));
}

TEST_F(StatsDialogTest, SettingsLastAcrossOpenings)
{
  {
    auto dialog = Open();
    bins->setEditText("25");
    step->setValue(3.5);
    dialog->resize(520, 430);
  }
  auto dialog = Open();
  EXPECT_EQ(QString("25"), bins->currentText());
  EXPECT_DOUBLE_EQ(3.5, step->value());
  EXPECT_EQ(QSize(520, 430), dialog->size());
  EXPECT_EQ(25, histogram->GetCount());
}

TEST_F(StatsDialogTest, OnViewStatsRunsTheWindowOnce)
{
  ScriptedPrompt prompt;
  QString shown;
  prompt.dialogHandler = [&](QDialog* d)
  {
    shown = static_cast<StatsDialog*>(d)->GetStatsText();
    return int(QDialog::Rejected);
  };
  view->OnViewStats();
  ASSERT_EQ(1, prompt.Of("dialog").size());
  EXPECT_EQ(QString("Statistics"), prompt.Of("dialog")[0].title);
  EXPECT_TRUE(shown.startsWith("TrackGroup:\nTrack 1\n")) << qPrintable(shown);
  EXPECT_TRUE(view->findChildren<StatsDialog*>().isEmpty());
}

TEST_F(StatsDialogTest, ROIKindMeasuresTheImageInsideTheMask)
{
  // Only spheres and disks, or no image: no ROI kind.
  view->ROINewDisk();
  {
    auto dialog = Open();
    EXPECT_EQ(QStringList({"TrackGroup"}), Items(type));
  }
  ImageData* image = data.AttachImage("dti.nii", 100);
  ASSERT_NE(nullptr, image);
  emit view->ImageAdded(image);
  ASSERT_EQ(image, view->GetCurrentImageData());
  {
    auto dialog = Open();
    EXPECT_EQ(QStringList({"TrackGroup"}), Items(type)); // still no ROI with voxels of its own kind
  }
  ROI* roi = view->ROINewHandDraw();
  ASSERT_NE(nullptr, roi);
  roi->AddVoxel(1, 0, 0); // image value 100 + 1
  roi->AddVoxel(3, 2, 1); // 100 + (1 * 20 + 2) * 20 + 3
  auto dialog = Open();
  ASSERT_EQ(QStringList({"TrackGroup", "ROI"}), Items(type));
  type->setCurrentIndex(1);
  EXPECT_EQ(QStringList({roi->GetName()}), Items(object));
  EXPECT_EQ(QStringList({"dti"}), Items(scalar)); // the track file's own scalar is left out
  EXPECT_TRUE(Items(meanScalar).isEmpty());
  EXPECT_FALSE(tabs->isTabEnabled(1));
  EXPECT_DOUBLE_EQ(2, Sum(histogram));
  EXPECT_EQ(QString("Voxel Count"), histogram->GetYLabel());
  EXPECT_EQ("ROI:\n" + roi->GetName() +
                "\n\nNumber of voxels:\n2\n\nMinimum dti:\n101 \n\nMaximum dti:\n543 \n\nMean dti: \n322 +/- "
                "312.541 \n\n",
            dialog->GetStatsText());
}
