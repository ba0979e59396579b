#pragma once

// Helpers of the 3-D view tests: documents loaded from track files made here, a view that counts its
// renders (and draws nothing unless asked), and settings kept in a folder of the test's own.

#include "ImageData.h"
#include "LoadThroughThread.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackView.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkRenderer.h>

// The view with its own props in reach. Renders are counted; with `draw` they also reach the window.
class ProbeView : public TrackView
{
public:
  explicit ProbeView(bool draw = false) : m_bDraw(draw) {}

  void Render() override
  {
    ++m_nRenders;
    if (m_bDraw)
      TrackView::Render();
  }

  using TrackView::GetMainRenderer;
  using TrackView::GetOverlayRenderer;
  using TrackView::GetScalarBar;
  using TrackView::GetSliceActor;
  using TrackView::GetSliceLineActor;

  int m_nRenders = 0;
  bool m_bDraw;
};

// Points the settings store at a folder of this test program and empties it, so that tests never
// read or write the user's own settings.
inline void UseTestSettings()
{
  // Signal spies carry the view's object pointers.
  qRegisterMetaType<TrackGroup*>();
  qRegisterMetaType<ROI*>();
  qRegisterMetaType<Segmentation*>();

  static TempDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder.Path()));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.Path()));
  QSettings settings;
  settings.clear();
  settings.sync();
}

// A straight track along x at (y, z) from x0 to x1 (millimetres), one point per millimetre.
inline FixtureTrack LineX(float y, float z, float x0, float x1, int scalars = 0, int properties = 0)
{
  FixtureTrack t;
  for (float x = x0; x <= x1 + 1e-4f; x += 1.0f)
  {
    t.points.insert(t.points.end(), {x, y, z});
    for (int s = 0; s < scalars; ++s)
      t.scalars.push_back(0.5f);
  }
  t.properties.assign(size_t(properties), 1.0f);
  return t;
}

// Waits (running the event loop) until the condition holds; false after the time-out.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 20000)
{
  QElapsedTimer clock;
  clock.start();
  while (!condition())
  {
    if (clock.elapsed() > milliseconds)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A document of the given grid holding the tracks; the files live in the test's folder.
class DocumentFixture
{
public:
  DocumentFixture(int dx, int dy, int dz, float vx, float vy, float vz,
                  const std::vector<FixtureTrack>& tracks, int scalars = 0, int properties = 0)
  {
    TRACK_HEADER h = MakeTrackHeader(dx, dy, dz, vx, vy, vz, scalars, properties);
    const std::string path = m_dir.File("tracks.trk");
    m_bLoaded = WriteTrackFile(path, h, tracks) && LoadTrackFile(m_doc, path) == 0;
  }

  // A float volume on the document's grid whose voxel i holds base + i, attached to the document.
  ImageData* AttachImage(const std::string& name, double base = 0)
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {m_doc.m_nDim[0], m_doc.m_nDim[1], m_doc.m_nDim[2]};
    spec.pixdim = {m_doc.m_fVoxelSize[0], m_doc.m_fVoxelSize[1], m_doc.m_fVoxelSize[2]};
    std::vector<double> values(spec.VoxelCount());
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = base + double(i);
    const std::string path = WriteVolumeFixture(m_dir.File(name), VolumeForm::Nii, spec, values);
    return path.empty() ? nullptr : m_doc.LoadImageData(path.c_str());
  }

  TrackDoc& Doc() { return m_doc; }
  bool Loaded() const { return m_bLoaded; }
  TempDir& Dir() { return m_dir; }

private:
  TempDir m_dir;
  TrackDoc m_doc;
  bool m_bLoaded = false;
};

// A test with a counting view attached to a document of the given grid and tracks, settings kept in
// the test's folder.
class AttachedViewTest : public ::testing::Test
{
protected:
  AttachedViewTest(int dx, int dy, int dz, float vx, float vy, float vz,
                   const std::vector<FixtureTrack>& tracks, int scalars = 0, int properties = 0)
      : data(dx, dy, dz, vx, vy, vz, tracks, scalars, properties)
  {
  }

  void SetUp() override
  {
    UseTestSettings();
    ASSERT_TRUE(data.Loaded());
    view = std::make_unique<ProbeView>();
    data.Doc().AttachView(view.get());
  }
  void TearDown() override { view.reset(); }

  // A new group over the document's tracks, named and added (so made current).
  TrackGroup* AddGroup(const QString& name)
  {
    TrackGroup* tg = view->InitializeNewTrackGroup();
    tg->SetName(name);
    view->AddTrackGroup(tg);
    return tg;
  }

  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
};

// A test with a view of its own shown on screen (kWidth x kHeight) over a 20 x 20 x 20 document of
// 1 mm voxels holding the tracks; settings kept in the test's folder. The view is not yet attached:
// the tests attach it after their own view settings.
class ShownViewTest : public ::testing::Test
{
protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

  explicit ShownViewTest(const std::vector<FixtureTrack>& tracks) : data(20, 20, 20, 1, 1, 1, tracks) {}

  void SetUp() override
  {
    UseTestSettings();
    ASSERT_TRUE(data.Loaded());
    view = std::make_unique<ProbeView>(true);
    view->resize(kWidth, kHeight);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  void TearDown() override { view.reset(); }

  // The widget point (logical pixels) where a world point is drawn.
  QPoint ScreenPoint(double x, double y, double z)
  {
    vtkRenderer* renderer = view->GetMainRenderer();
    renderer->SetWorldPoint(x, y, z, 1);
    renderer->WorldToDisplay();
    double d[3];
    renderer->GetDisplayPoint(d);
    const double ratio = view->devicePixelRatioF();
    return QPoint(int(std::lround(d[0] / ratio)), int(std::lround(view->height() - d[1] / ratio)));
  }

  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
};

// Actors of a renderer, in order.
inline std::vector<vtkActor*> ActorsOf(vtkRenderer* renderer)
{
  std::vector<vtkActor*> actors;
  vtkActorCollection* collection = renderer->GetActors();
  collection->InitTraversal();
  while (vtkActor* a = collection->GetNextActor())
    actors.push_back(a);
  return actors;
}
