#include "SceneFixture.h"

#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QProcess>

#include <array>
#include <clocale>
#include <map>
#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
QString GoldenPath()
{
  return QString::fromUtf8(VELUMINE_TEST_SOURCE_DIR) + "/scene/golden/full.scene";
}

// Applies everything a scene holds to the view, the way a scene load does (without reloading images).
bool ApplyScene(SceneReader& reader, TrackView& view)
{
  QList<Segmentation*> segs;
  QList<ROI*> rois, pairs;
  QList<TrackGroup*> groups;
  TrackDoc* doc = view.GetDocument();
  if (!reader.GetSegmentations(segs) || !reader.GetROIs(segs, rois, pairs) ||
      !reader.GetTrackGroups(doc->m_tracks, long(doc->m_nNumberOfTracks), rois, pairs, groups))
  {
    qDeleteAll(segs);
    qDeleteAll(rois);
    return false;
  }
  view.m_listSegmentations << segs;
  for (ROI* roi : rois)
    view.AddROI(roi);
  for (TrackGroup* tg : groups)
    view.AddTrackGroup(tg);
  reader.GetLookUpTable(&view);
  reader.GetCoordinate(&view);
  vtkCamera* cam = view.GetCamera();
  reader.GetCamera(cam);
  view.SetBackgroundColor(reader.GetBackgroundColor());
  return true;
}

void ClearScene(TrackView& view)
{
  view.DeleteAllTrackGroups();
  view.DeleteAllROIs();
  view.DeleteAllSegmentations();
}

// The attributes of the first line after the line holding `after` that holds `element`, by name.
QMap<QString, QString> AttributesAfter(const QStringList& lines, const QString& after, const QString& element)
{
  QMap<QString, QString> out;
  int i = 0;
  while (i < lines.size() && !lines[i].contains(after))
    ++i;
  while (i < lines.size() && !lines[i].contains(element))
    ++i;
  if (i == lines.size())
    return out;
  const QRegularExpression attribute("(\\w+)=\"([^\"]*)\"");
  for (auto it = attribute.globalMatch(lines[i]); it.hasNext();)
  {
    const QRegularExpressionMatch m = it.next();
    out[m.captured(1)] = m.captured(2);
  }
  return out;
}

// The text with the values of its view-up taken out into up.
std::string WithoutViewUp(const std::string& text, double up[3])
{
  QString t = QString::fromStdString(text);
  const QRegularExpression viewUp("<ViewUp x=\"([^\"]*)\" y=\"([^\"]*)\" z=\"([^\"]*)\"");
  const QRegularExpressionMatch m = viewUp.match(t);
  for (int k = 0; k < 3; ++k)
    up[k] = m.hasMatch() ? XMLNode::toDouble(m.captured(k + 1).toStdString()) : -2;
  return t.replace(viewUp, "<ViewUp").toStdString();
}
} // namespace

class SceneWriterTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fx = std::make_unique<SceneFixture>();
    ASSERT_TRUE(fx->Build());
    fx->FixMovingValues();
    sceneDir = fx->Dir() + "/scene";
    QDir().mkpath(sceneDir);
  }
  void TearDown() override { fx.reset(); }

  std::string WriteFile(const QString& name)
  {
    const QString path = sceneDir + "/" + name;
    EXPECT_TRUE(SceneWriter(fx->view.get()).WriteWholeScene(path, false));
    return ReadText(path);
  }

  std::unique_ptr<SceneFixture> fx;
  QString sceneDir;
};

TEST_F(SceneWriterTest, MatchesTheGoldenFileUnderTheCAndACommaLocale)
{
  const std::string text = WriteFile("full.scene");
  const std::string golden = ReadText(GoldenPath());
  ASSERT_FALSE(golden.empty()) << GoldenPath().toStdString();
  EXPECT_EQ(fx->Generic(text), golden);

  // The same bytes when the process runs under a locale with a decimal comma.
  const QString locales = fx->Dir() + "/locales";
  QDir().mkpath(locales);
  if (QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"}) < 0 ||
      !QFileInfo(locales + "/de_DE.UTF-8").exists())
    GTEST_SKIP() << "localedef cannot make a comma locale here";
  const QByteArray oldLocPath = qgetenv("LOCPATH");
  qputenv("LOCPATH", QFile::encodeName(locales));
  const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
  const QLocale oldQLocale;
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%g", 0.5);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string underComma =
      comma && std::string(probe) == "0,5" ? WriteFile("comma.scene") : std::string();
  std::setlocale(LC_ALL, oldLocale.c_str());
  QLocale::setDefault(oldQLocale);
  if (oldLocPath.isNull())
    qunsetenv("LOCPATH");
  else
    qputenv("LOCPATH", oldLocPath);
  if (!comma || std::string(probe) != "0,5")
    GTEST_SKIP() << "the comma locale did not take effect";
  EXPECT_EQ(underComma, text);
}

TEST_F(SceneWriterTest, WriteReadWriteGivesTheSameFile)
{
  const std::string first = WriteFile("first.scene");

  // The view forgets every object and view-wide value the scene holds.
  TrackView& v = *fx->view;
  const QString diskName = fx->disk->GetName();
  ClearScene(v);
  v.SetLutDirectionVector(0);
  v.SetCoordinateLandmark(0, nullptr);
  v.SetCoordinateLandmark(1, nullptr);
  v.SetBackgroundColor(QColor(Qt::white));
  v.GetCamera()->SetPosition(50, 50, 50);

  SceneReader reader(&v);
  ASSERT_TRUE(reader.ReadScene(sceneDir + "/first.scene"));
  ASSERT_TRUE(ApplyScene(reader, v));
  // The current objects are not part of a load; make them what they were.
  for (ROI* roi : v.GetROIs())
    if (roi->GetName() == diskName)
      v.SetCurrentROI(roi);
  for (TrackGroup* tg : v.GetTrackGroups())
    if (tg->GetName() == "A")
      v.SetCurrentTrackGroup(tg);
  // Annotation positions and clipping follow the renders; the scene's values are read back below.
  double p = 1;
  for (ROI* roi : v.GetROIs())
    roi->GetAnnotationActor()->SetPosition(p, p + 0.5, 0.25), p += 1;
  // The groups come back in written order (C, A, B, D), the fixture's view had A, B, C, A_mean, D.
  const QStringList order = {"C", "A", "B", "D"};
  ASSERT_EQ(v.GetTrackGroups().size(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(v.GetTrackGroups()[i]->GetName(), order[i]);
  const int slot[4] = {2, 0, 1, 4}; // positions in the fixture's order
  for (int i = 0; i < 4; ++i)
    v.GetTrackGroups()[i]->GetAnnotationActor()->SetPosition(8 + slot[i], 0.001, 1e-5);

  const std::string second = WriteFile("second.scene");
  // The ROI of the grid is not in the file and so not in the view; the first file left it out too.
  // The camera normalises the view-up it is given once more, which may move its last bit: the view-ups
  // are compared as numbers.
  double upFirst[3], upSecond[3];
  EXPECT_EQ(fx->Generic(WithoutViewUp(second, upSecond)), fx->Generic(WithoutViewUp(first, upFirst)));
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(upSecond[k], upFirst[k], 1e-15) << k;
  EXPECT_NEAR(upFirst[2], 0.970142, 1e-6);
}

// Reals are written in the fewest digits from six on that read back to the value held, as a double or as a
// float: what six digits hold keeps its text, the rest (such as a float's value held in a double, as a
// range that ends at a file's extreme value) gets the digits it needs.
TEST_F(SceneWriterTest, RealsReadBackToTheValueHeld)
{
  const struct
  {
    double value;
    const char* text;
  } doubles[] = {
      {0.5, "0.5"},
      {12.25, "12.25"},
      {1e-5, "1e-05"},
      {-2.5e-7, "-2.5e-07"},
      {100000000.0, "1e+08"},
      {0.1, "0.1"},
      {123456.7, "123456.7"},
      {1234567.0, "1234567"},
      {1.0 / 3, "0.3333333333333333"},
      {double(0.97500002f), "0.9750000238418579"},
  };
  for (const auto& c : doubles)
  {
    SCOPED_TRACE(c.text);
    fx->groupA->SetPropertyThreshold(0, 0.25, c.value);
    QStringList lines;
    SceneWriter(fx->view.get()).WriteWholeScene(lines, false);
    const QString high = AttributesAfter(lines, "<Track name=\"A\"", "<Property ").value("high");
    EXPECT_EQ(high.toStdString(), c.text);
    EXPECT_EQ(XMLNode::toDouble(high.toStdString()), c.value);
  }

  const struct
  {
    float value;
    const char* text;
  } floats[] = {
      {2.0f, "2"},
      {0.1f, "0.1"},
      {0.97500002f, "0.975"},
      {1.2345678f, "1.2345678"},
      {3.14159265f, "3.1415927"},
  };
  for (const auto& c : floats)
  {
    SCOPED_TRACE(c.text);
    fx->view->GetDocument()->m_fVoxelSize[0] = c.value;
    QStringList lines;
    SceneWriter(fx->view.get()).WriteWholeScene(lines, false);
    const QString x = AttributesAfter(lines, "<Scene ", "<VoxelSize ").value("x");
    EXPECT_EQ(x.toStdString(), c.text);
    EXPECT_EQ(float(XMLNode::toDouble(x.toStdString())), c.value);
  }
}

TEST_F(SceneWriterTest, LinesFormEmbedsEveryHandDrawnMaskThatReadsBack)
{
  QStringList lines;
  SceneWriter(fx->view.get()).WriteWholeScene(lines, true);
  const std::string text = Joined(lines);
  const std::string file = WriteFile("plain.scene");
  EXPECT_EQ(std::string::npos, file.find("RawMask"));
  int masks = 0;
  for (const QString& l : lines)
    masks += l.contains("<RawMask ");
  EXPECT_EQ(2, masks); // the edited and the saved hand-drawn ROI

  // The lines say where the mask of the edited ROI is only through the embedded data.
  EXPECT_FALSE(QFile::exists(fx->home + "/.velumine/unsaved_rois/none"));
  const QString linesPath = sceneDir + "/peer.scene";
  ASSERT_TRUE(WriteText(linesPath, QByteArray::fromStdString(text)));
  QFile::remove(fx->savedPath);
  SceneReader reader(fx->view.get());
  ASSERT_TRUE(reader.ReadScene(linesPath));
  QList<Segmentation*> segs;
  QList<ROI*> rois, pairs;
  ASSERT_TRUE(reader.GetSegmentations(segs));
  ASSERT_TRUE(reader.GetROIs(segs, rois, pairs));
  std::vector<float> want(512), got(512);
  int wantOffset[3], gotOffset[3], wantCount, gotCount;
  for (ROI* roi : rois)
  {
    ROI* source = roi->GetName() == "drawn"        ? fx->edited
                  : roi->GetName() == "saved mask" ? fx->saved
                                                   : nullptr;
    if (!source)
      continue;
    source->GetVolumeMask(want.data(), wantOffset, &wantCount);
    roi->GetVolumeMask(got.data(), gotOffset, &gotCount);
    EXPECT_EQ(want, got) << roi->GetName().toStdString();
    EXPECT_EQ(wantCount, gotCount);
    EXPECT_EQ(std::vector<int>(wantOffset, wantOffset + 3), std::vector<int>(gotOffset, gotOffset + 3));
    EXPECT_EQ(ROITypeHandDraw, roi->GetType());
  }
  qDeleteAll(rois);
  qDeleteAll(segs);
}

TEST_F(SceneWriterTest, UnsavedMaskIsAPrivateCopyAndTheROIStaysEdited)
{
  const std::string text = WriteFile("a.scene");
  EXPECT_TRUE(fx->edited->m_bModified);
  EXPECT_TRUE(fx->edited->GetFileName().isEmpty());
  EXPECT_EQ(1, fx->edited->m_nOffset[0]);

  const QString folder = fx->home + "/.velumine/unsaved_rois";
  struct stat st;
  ASSERT_EQ(0, ::lstat(QFile::encodeName(folder).constData(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  const QStringList masks = QDir(folder).entryList({"roi_*.nii"});
  ASSERT_EQ(1, masks.size());
  EXPECT_NE(std::string::npos, text.find(masks[0].toStdString()));

  // Read back, the mask comes from the copy with the offset folded in; the ROI has no file and stays edited.
  SceneReader reader(fx->view.get());
  ASSERT_TRUE(reader.ReadScene(sceneDir + "/a.scene"));
  QList<Segmentation*> segs;
  QList<ROI*> rois, pairs;
  ASSERT_TRUE(reader.GetSegmentations(segs));
  ASSERT_TRUE(reader.GetROIs(segs, rois, pairs));
  ROI* back = nullptr;
  for (ROI* roi : rois)
    if (roi->GetName() == "drawn")
      back = roi;
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(back->m_bModified);
  EXPECT_TRUE(back->GetFileName().isEmpty());
  EXPECT_EQ(3, back->m_nVoxelCount);
  for (int x = 2; x < 5; ++x)
    EXPECT_TRUE(back->IsVoxelIn(std::array<int, 3>{x, 2, 3}.data())) << x;
  qDeleteAll(rois);
  qDeleteAll(segs);
}

TEST_F(SceneWriterTest, AMaskFolderThatIsALinkIsNotUsed)
{
  const QString elsewhere = fx->Dir() + "/elsewhere";
  QDir().mkpath(elsewhere);
  QDir().mkpath(fx->home + "/.velumine");
  ASSERT_TRUE(QFile::link(elsewhere, fx->home + "/.velumine/unsaved_rois"));
  const std::string text = WriteFile("a.scene");
  EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
  EXPECT_NE(std::string::npos, text.find("<ROI name=\"drawn\""));
}

TEST_F(SceneWriterTest, AGroupCycleEndsTheOrderingAndTheSceneReadsBack)
{
  // A peer or an old build may leave two groups filtering on each other; the group list takes the
  // filter directly, as no setter would allow it.
  fx->groupC->m_listFilters << new TrackFilterByTrackGroup(fx->groupA);
  const std::string text = WriteFile("cycle.scene");
  ASSERT_NE(std::string::npos, text.find("</Scene>"));
  SceneReader reader(fx->view.get());
  ASSERT_TRUE(reader.ReadScene(sceneDir + "/cycle.scene"));
  QList<Segmentation*> segs;
  QList<ROI*> rois, pairs;
  QList<TrackGroup*> groups;
  ASSERT_TRUE(reader.GetSegmentations(segs));
  ASSERT_TRUE(reader.GetROIs(segs, rois, pairs));
  TrackDoc& doc = fx->data.Doc();
  EXPECT_TRUE(reader.GetTrackGroups(doc.m_tracks, long(doc.m_nNumberOfTracks), rois, pairs, groups));
  // Exactly one of the two filters of the cycle can point backward.
  int groupFilters = 0;
  for (TrackGroup* tg : groups)
    if (tg->GetName() == "A" || tg->GetName() == "C")
      groupFilters += tg->GetTrackGroupFilters().size();
  EXPECT_EQ(1, groupFilters);
  qDeleteAll(groups);
  qDeleteAll(rois);
  qDeleteAll(segs);
}

TEST_F(SceneWriterTest, AWriteCutByTheFileSizeLimitKeepsTheOldSceneAndFails)
{
  const QString path = sceneDir + "/kept.scene";
  ASSERT_TRUE(WriteText(path, "old scene\n"));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = SceneWriter(fx->view.get()).WriteWholeScene(path, false);
    ::_exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the cut write reported success";
  EXPECT_EQ("old scene\n", ReadText(path));
  EXPECT_EQ(QStringList{"kept.scene"}, QDir(sceneDir).entryList(QDir::Files | QDir::Hidden));
}

TEST_F(SceneWriterTest, CopyModeThroughALinkedFolderDeletesNothing)
{
  // The scene goes into a link to the folder that holds the data files.
  const QString link = fx->Dir() + "/linked";
  ASSERT_TRUE(QFile::link(fx->Dir(), link));
  const QStringList data = {"tracks.trk", "fa.nii", "labels.nii", "labels.txt", "saved.nii"};
  std::map<QString, std::string> before;
  for (const QString& f : data)
    before[f] = ReadText(fx->Dir() + "/" + f);
  ASSERT_TRUE(SceneWriter(fx->view.get()).WriteWholeScene(link + "/a.scene", true));
  for (const QString& f : data)
  {
    EXPECT_FALSE(before[f].empty()) << f.toStdString();
    EXPECT_EQ(before[f], ReadText(fx->Dir() + "/" + f)) << f.toStdString();
  }
}

TEST_F(SceneWriterTest, CopyModeCopiesTheReferencedFilesAndKeepsTargetsOfMissingOnes)
{
  const QString out = fx->Dir() + "/export";
  QDir().mkpath(out);
  // A file of the name of a referenced file that is gone stays as it is.
  ASSERT_EQ(fx->imagePath, fx->Dir() + "/fa.nii");
  ASSERT_TRUE(WriteText(out + "/fa.nii", "mine"));
  QFile::remove(fx->imagePath);
  ASSERT_TRUE(SceneWriter(fx->view.get()).WriteWholeScene(out + "/a.scene", true));
  // Every track file is copied: without one the export would not open elsewhere.
  for (const QString f : {"tracks.trk", "tracks2.trk", "saved.nii", "labels.nii", "labels.txt"})
    EXPECT_EQ(ReadText(fx->Dir() + "/" + f), ReadText(out + "/" + f)) << f.toStdString();
  EXPECT_EQ("mine", ReadText(out + "/fa.nii"));
  // The private copy of the edited mask is copied too; no temporary copy is left behind.
  EXPECT_EQ(1, QDir(out).entryList({"roi_*.nii"}).size());
  EXPECT_TRUE(QDir(out).entryList({".velumine_copy_*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The exported scene names its copies: every data file by its place in the scene's folder, "rpath" its
// name there and "rpath2" its name beside the copied first track file; a ".nii" found only compressed by
// the compressed copy. A file that is gone keeps the name it had.
TEST_F(SceneWriterTest, CopyModeNamesTheCopiesInTheScene)
{
  const QString out = fx->Dir() + "/export";
  QDir().mkpath(out);
  ASSERT_EQ(0, QProcess::execute("gzip", {fx->Dir() + "/labels.nii"}));
  QFile::remove(fx->imagePath);
  ASSERT_TRUE(SceneWriter(fx->view.get()).WriteWholeScene(out + "/a.scene", true));
  const QString text = QString::fromStdString(ReadText(out + "/a.scene"));

  const QRegularExpression reference(R"re(path="([^"]+)" rpath="([^"]*)"(?: rpath2="([^"]*)")?)re");
  QStringList copies;
  for (auto it = reference.globalMatch(text); it.hasNext();)
  {
    const QRegularExpressionMatch m = it.next();
    const QString path = m.captured(1);
    SCOPED_TRACE(path.toStdString());
    // Named as held (with the ".gz" the writer adds to a ".nii" that is gone).
    if (path.startsWith(fx->imagePath))
      continue;
    const std::string name = QFileInfo(path).fileName().toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath().toStdString(), out.toStdString());
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(m.captured(2).toStdString(), name);
    if (m.lastCapturedIndex() == 3)
    {
      EXPECT_EQ(m.captured(3).toStdString(), name);
    }
    copies << QFileInfo(path).fileName();
  }
  copies.removeDuplicates();
  EXPECT_EQ(copies.filter(QRegularExpression("^roi_\\d+_\\d+_14\\.nii$")).size(), 1) << "the edited mask";
  copies = copies.filter(QRegularExpression("^(?!roi_)"));
  copies.sort();
  EXPECT_EQ(copies.join(' ').toStdString(), "labels.nii.gz labels.txt saved.nii tracks.trk tracks2.trk");
  EXPECT_TRUE(text.contains("path=\"" + fx->imagePath + ".gz\"")) << "the image ROI's file";
}
