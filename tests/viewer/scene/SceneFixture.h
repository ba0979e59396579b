/*
 * Puts a filled ProbeView in a test's hands in two stages. The constructor redirects settings and
 * HOME, creates the view and attaches it to a document with two track files, noting success in
 * loaded. Build() then makes the image, segmentation, ROIs and track groups in that order, because
 * later pieces hold pointers to earlier ones, and leaves each ROI and group reachable through a
 * public member. Before writing a scene, FixMovingValues() pins the camera and annotation
 * positions; afterwards Generic() strips the run-specific text, so that the result can be compared
 * with a stored one.
 */
#pragma once

// A 3-D view holding one of everything a scene file describes: two track files, an image, a segmentation
// with its colour table, ROIs of every kind (an image ROI, a sphere, a disk, an edited and a saved
// hand-drawn mask, a segmentation label, a grid ROI), track groups with every filter kind (group A
// filters on C, listed after it; a mean-track group and a filter on it), landmarks, a set camera and
// background. Files live in a folder of the fixture; HOME points into it.

#include "../view/TrackViewFixture.h"

#include "SceneReader.h"
#include "SceneWriter.h"
#include "TrackFilter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <vtkCamera.h>
#include <vtkFollower.h>

#include <cstdlib>
#include <memory>

inline std::vector<FixtureTrack> SceneTracks()
{
  return {LineX(1.5f, 1.5f, 0.5f, 6.5f, 0, 1), LineX(4.5f, 4.5f, 0.5f, 7.5f, 0, 1),
          LineX(6.5f, 2.5f, 1.5f, 5.5f, 0, 1)};
}

// The file's text as one string.
inline std::string ReadText(const QString& path)
{
  QFile f(path);
  // A file that cannot be opened reads as an empty string, so a caller cannot tell it from an
  // empty file.
  if (!f.open(QIODevice::ReadOnly))
    return std::string();
  return f.readAll().toStdString();
}

// True only when every byte was accepted. An existing file is replaced, but its folder must
// already exist, since QFile does not create folders.
inline bool WriteText(const QString& path, const QByteArray& text)
{
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Lines joined as the file holds them.
inline std::string Joined(const QStringList& lines)
{
  std::string out;
  // The last line gets its newline too, and an empty list gives an empty string.
  for (const QString& l : lines)
    out += l.toStdString() + "\n";
  return out;
}

class SceneFixture
{
public:
  // The 8 x 8 x 8 grid of voxel size 1 is repeated in the second file's header below and in
  // MakeSegmentation(); the three must be changed together.
  SceneFixture() : data(8, 8, 8, 1, 1, 1, SceneTracks(), 0, 1)
  {
    UseTestSettings();
    home = Dir() + "/home";
    QDir().mkpath(home);
    // Set before the view is constructed, so that anything looking up HOME from then on gets the
    // fixture's folder.
    qputenv("HOME", QFile::encodeName(home));
    view = std::make_unique<ProbeView>();
    // The view exists but stays unattached here, and loaded stays false, which makes Build()
    // refuse.
    if (!data.Loaded())
      return;
    const TRACK_HEADER h = MakeTrackHeader(8, 8, 8, 1, 1, 1, 0, 1);
    const std::string second = data.Dir().File("tracks2.trk");
    // The file is loaded only if it was written; LoadTrackFile() returns 0 for success.
    loaded = WriteTrackFile(second, h, {LineX(3.5f, 3.5f, 0.5f, 4.5f, 0, 1)}) &&
             LoadTrackFile(data.Doc(), second) == 0;
    data.Doc().AttachView(view.get());
  }

  QString Dir() const { return QString::fromStdString(const_cast<DocumentFixture&>(data).Dir().Path()); }

  // A label volume: label 1 in the lower half of z, 2 above; the table names both.
  Segmentation* MakeSegmentation()
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_INT16;
    spec.dims = {8, 8, 8};
    std::vector<double> values(512);
    // x runs fastest and a z slice has 64 voxels, so the first 256 values fill slices 0 to 3.
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = i < 256 ? 1 : 2;
    const std::string volume = WriteVolumeFixture(data.Dir().File("labels"), VolumeForm::Nii, spec, values);
    const QString lut = Dir() + "/labels.txt";
    WriteText(lut, "1 left 255 0 0\n2 right 0 255 0\n");
    const int dim[3] = {8, 8, 8};
    const float size[3] = {1, 1, 1};
    auto* seg = new Segmentation(dim, size);
    seg->Initialize();
    // A failed load frees the object here; after success it belongs to the caller.
    if (!seg->Load(QString::fromStdString(volume), lut))
    {
      delete seg;
      return nullptr;
    }
    seg->SetID(7);
    seg->SetName("labels");
    seg->SetActiveLabelId(2);
    seg->SetVisibility(1);
    return seg;
  }

  // The ROI is named and numbered but not yet listed in the view; Build() adds it once its shape
  // is set.
  ROI* NewROI(const QString& name, int id)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetName(name);
    roi->SetID(id);
    return roi;
  }

  // Builds the whole scene; false when a piece could not be made.
  bool Build()
  {
    if (!loaded)
      return false;
    TrackView& v = *view;
    ImageData* image = data.AttachImage("fa", 0);
    if (!image)
      return false;
    image->m_dWindow = 100;
    image->m_dLevel = 50.5;
    imagePath = image->m_strFileName;

    Segmentation* seg = MakeSegmentation();
    if (!seg)
      return false;
    v.m_listSegmentations << seg;

    fromImage = NewROI("fa roi", 11);
    if (!fromImage->Load(QFile::encodeName(imagePath).constData(), 100, 300))
      return false;
    fromImage->SetType(ROITypeFromImage, true);
    // Cleared last, so that the flag ends up false whatever Load() and SetType() did to it.
    fromImage->m_bModified = false;
    // Quotes, ampersands and angle brackets have to be escaped in an XML attribute to survive; the
    // tab and newline in the disk's name need character references, as XML turns literal ones into
    // spaces.
    sphere = NewROI("ball \"one\" & <two>", 12);
    sphere->SetROIBall(3, 4, 5, 2.5);
    disk = NewROI("disk\tA\nB", 13);
    // Already of unit length: 0.36 + 0.64 = 1.
    const double normal[3] = {0, 0.6, 0.8};
    disk->SetROIDisk(4, 4, 4, 3, normal, 0, 45);
    edited = NewROI("drawn", 14);
    edited->SetType(ROITypeHandDraw, false);
    for (int x = 1; x < 4; ++x)
      edited->AddVoxel(x, 2, 3);
    edited->m_nOffset[0] = 1;
    // Marked as changed and never saved to a file, unlike the saved mask below.
    edited->m_bModified = true;
    saved = NewROI("saved mask", 15);
    saved->SetType(ROITypeHandDraw, false);
    saved->AddVoxel(5, 5, 5);
    const float orientation[6] = {1, 0, 0, 0, 1, 0};
    float matrix[4][4] = {};
    savedPath = Dir() + "/saved.nii";
    if (!saved->SaveAs(QFile::encodeName(savedPath).constData(), orientation, 1, matrix))
      return false;
    label = NewROI("label roi", 16);
    if (!label->SetSegmentation(seg, 1, 2, 3))
      return false;
    grid = NewROI("grid roi", 17);
    grid->SetType(ROITypeFromGrid, false);
    for (ROI* roi : {fromImage, sphere, disk, edited, saved, label, grid})
    {
      // 0.999 * 255 is 254.745, so rounding gives 255 where truncation gives 254.
      roi->m_dColor[0] = 0.999;
      roi->m_dColor[1] = 0.5;
      roi->m_dColor[2] = 0;
      roi->m_dOpacity = 0.75;
      v.AddROI(roi);
    }
    // The hidden ROI is also the current one, so neither state can be inferred from the other.
    disk->Show(false);
    v.SetCurrentROI(disk);

    auto group = [&](const QString& name, int id)
    {
      TrackGroup* tg = v.InitializeNewTrackGroup();
      tg->SetName(name);
      tg->SetID(id);
      v.AddTrackGroup(tg);
      return tg;
    };
    // All groups are made before any filter, because A's first filter needs a pointer to C.
    groupA = group("A", 101);
    groupB = group("B", 102);
    groupC = group("C", 103);
    groupMean = group("A_mean", 104);
    groupMean->m_bMeanTrack = true;
    groupD = group("D", 105);

    if (!groupA->AddFilter(std::make_unique<TrackFilterByTrackGroup>(groupC)))
      return false;
    // Set up fully before the move, as the pointer is empty afterwards.
    auto roiFilter = std::make_unique<TrackFilterByROI>(sphere);
    roiFilter->SetTestMode(2);
    roiFilter->SetOperator(TrackFilterOperatorOr);
    groupA->AddFilter(std::move(roiFilter));
    auto cutter = std::make_unique<TrackFilterByROICutter>(disk);
    cutter->SetCutDirection(-1);
    groupA->AddFilter(std::move(cutter));
    auto slice = std::make_unique<TrackFilterBySlice>(2, 3, 2);
    slice->SetOperator(TrackFilterOperatorNot);
    slice->SetEnabled(true);
    slice->SetTestMode(1);
    slice->SetID(41);
    groupA->AddFilter(std::move(slice));
    groupA->SetPropertyThreshold(0, 0.25, 2);
    groupA->SetLengthThreshold(2, 5.5, true);
    groupA->SetSkip(12.5);
    groupA->EnableSkip(true);
    groupA->SetShadingMode(ShadingModeTube);
    groupA->SetRadius(0.3);
    groupA->SetNumberOfSides(8);
    groupA->SetColorCode(TrackColorCodeSolidColor);
    const int rgb[3] = {10, 200, 255};
    groupA->SetSolidColor(rgb);
    groupA->SetScalarSpectrum({0, 1, 0, 0, 0.5, 0, 1, 0, 1, 0, 0, 1});
    groupA->SetBrightness(0.8);
    groupA->SetOdfColorCode(3);
    const double hc[3] = {1.5, 2, 3}, hv[3] = {0, 0, 1};
    groupA->SetHelixCenter(hc);
    groupA->SetHelixVector(hv);
    groupA->SetFileIDs({1});
    // Together with the sphere and disk in A, the filters of B and C use each of the seven ROIs
    // exactly once.
    groupB->AddFilter(std::make_unique<TrackFilterByROI>(label));
    groupB->AddFilter(std::make_unique<TrackFilterByROI>(edited));
    groupB->Show(false);
    groupC->AddFilter(std::make_unique<TrackFilterByROI>(grid));
    groupC->AddFilter(std::make_unique<TrackFilterByROI>(saved));
    groupC->AddFilter(std::make_unique<TrackFilterByROI>(fromImage));
    groupD->AddFilter(std::make_unique<TrackFilterByTrackGroup>(groupMean));
    v.SetCurrentTrackGroup(groupA);

    v.SetLengthUnit(TrackView::LengthUnitMillimeter);
    v.SetCoordinateLandmark(0, sphere);
    v.SetCoordinateLandmark(1, saved);
    v.SetBackgroundColor(QColor::fromRgbF(0.25, 0.5, 1));
    return true;
  }

  // Values that builds and renders may move: fixed just before a write.
  void FixMovingValues()
  {
    vtkCamera* cam = view->GetCamera();
    cam->SetPosition(4, -30, 12.5);
    cam->SetFocalPoint(4, 4, 4);
    // Perpendicular to the line of sight (0, 34, -8.5): 34 * 0.242536 and 8.5 * 0.970143 are both
    // about 8.246.
    cam->SetViewUp(0, 0.242536, 0.970143);
    cam->SetViewAngle(30);
    cam->SetClippingRange(10, 60);
    // Runs on from the ROIs into the groups, so no two annotations share an x: with just Build()'s
    // objects, ROIs get 1 to 7 and groups 8 to 12.
    double p = 1;
    for (ROI* roi : view->GetROIs())
      roi->GetAnnotationActor()->SetPosition(p, p + 0.5, 0.25), p += 1;
    for (TrackGroup* tg : view->GetTrackGroups())
      tg->GetAnnotationActor()->SetPosition(p, 0.001, 1e-5), p += 1;
  }

  // The text with the fixture's folder and the process's own names replaced by markers.
  std::string Generic(std::string text) const
  {
    QString t = QString::fromStdString(text);
    t.replace(Dir(), "@DIR@");
    // For example, "roi_4711_2_x" becomes "roi_@PID@_x".
    t.replace(QRegularExpression("roi_\\d+_\\d+_"), "roi_@PID@_");
    return t.toStdString();
  }

  DocumentFixture data;
  QString home;
  // Declared after data and so destroyed before it, while the document it was attached to still
  // exists.
  std::unique_ptr<ProbeView> view;
  bool loaded = false;
  QString imagePath, savedPath;
  // Null until Build() reaches them, and still null for the pieces after a failed step. The
  // fixture itself does not delete them.
  ROI *fromImage = nullptr, *sphere = nullptr, *disk = nullptr, *edited = nullptr, *saved = nullptr,
      *label = nullptr, *grid = nullptr;
  TrackGroup *groupA = nullptr, *groupB = nullptr, *groupC = nullptr, *groupMean = nullptr, *groupD = nullptr;
};
