#pragma once

// A main window's work, for loads that must leave it alone: a label volume and an image to add beside
// the track file, and a record of the window's scene objects, image and grid to compare with afterwards.

#include "ImageData.h"
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPointer>

#include <algorithm>
#include <string>
#include <vector>

class KeptWork
{
public:
  // A 10x10x10 label volume written at the path stem: label 1 in the lower half, 0 above. The file's
  // path, empty when it cannot be written.
  static std::string WriteLabels(const std::string& stem)
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_INT16;
    spec.dims = {10, 10, 10};
    std::vector<double> labels(1000, 0);
    std::fill(labels.begin(), labels.begin() + 500, 1);
    return WriteVolumeFixture(stem, VolumeForm::Nii, spec, labels);
  }

  // Loads "labels.nii" and "fa.nii", written beside the track file of a window on a 10x10x10 grid.
  static bool AddSegmentationAndImage(MainWindow* w, const std::string& folder)
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {10, 10, 10};
    const std::string image =
        WriteVolumeFixture(folder + "/fa", VolumeForm::Nii, spec, std::vector<double>(1000, 1));
    return w->LoadSegmentationFile(Q(WriteLabels(folder + "/labels")), QString()) &&
           w->LoadImageFile(Q(image));
  }

  // Records what the window holds now. Its one image is marked by a window that no scene holds, so
  // that an image read again from a scene is told from the one that stayed.
  explicit KeptWork(MainWindow* w) : m_window(w)
  {
    TrackWindow* view = w->GetTrackWindow();
    // Alive by guard, not by address: a new object may be made where an old one was freed.
    for (TrackGroup* tg : view->GetTrackGroups())
      m_listObjects << tg;
    for (ROI* roi : view->GetROIs())
      m_listObjects << roi;
    for (Segmentation* seg : view->GetSegmentations())
      m_listObjects << seg;
    m_nGroups = view->GetTrackGroups().size();
    m_nROIs = view->GetROIs().size();
    m_nSegmentations = view->GetSegmentations().size();
    TrackDoc* doc = w->GetDocument();
    if (!doc)
    {
      ADD_FAILURE() << "no data in the window";
      return;
    }
    EXPECT_EQ(doc->m_listImages.size(), 1);
    if (!doc->m_listImages.isEmpty())
      doc->m_listImages.first()->m_dWindow = kMarkedWindow;
    std::copy(doc->m_nDim, doc->m_nDim + 3, m_nDim);
    std::copy(doc->m_fVoxelSize, doc->m_fVoxelSize + 3, m_fVoxelSize);
  }

  // The same objects, image and grid as when recorded.
  void ExpectKept() const
  {
    for (const QPointer<QObject>& object : m_listObjects)
      EXPECT_FALSE(object.isNull()) << "an object of the window was deleted";
    const TrackDoc* doc = ExpectAsMany(true);
    for (int k = 0; doc && k < 3; ++k)
    {
      EXPECT_EQ(doc->m_nDim[k], m_nDim[k]);
      EXPECT_FLOAT_EQ(doc->m_fVoxelSize[k], m_fVoxelSize[k]);
    }
  }

  // A scene written from the recorded work replaced it, on a grid of the given voxel size along x.
  void ExpectReplaced(float voxelSizeX) const
  {
    if (const TrackDoc* doc = ExpectAsMany(false))
    {
      EXPECT_FLOAT_EQ(doc->m_fVoxelSize[0], voxelSizeX);
    }
  }

private:
  // As many objects of each kind as recorded and one image, the marked one or one read again; the
  // window's document, null without one.
  const TrackDoc* ExpectAsMany(bool sameImage) const
  {
    const TrackDoc* doc = m_window ? m_window->GetDocument() : nullptr;
    EXPECT_NE(doc, nullptr);
    if (!doc)
      return nullptr;
    TrackWindow* view = m_window->GetTrackWindow();
    EXPECT_EQ(view->GetTrackGroups().size(), m_nGroups);
    EXPECT_EQ(view->GetROIs().size(), m_nROIs);
    EXPECT_EQ(view->GetSegmentations().size(), m_nSegmentations);
    EXPECT_EQ(doc->m_listImages.size(), 1);
    if (doc->m_listImages.size() == 1)
    {
      const double window = doc->m_listImages.first()->m_dWindow;
      if (sameImage)
      {
        EXPECT_EQ(window, kMarkedWindow) << "the very same image";
      }
      else
      {
        EXPECT_NE(window, kMarkedWindow) << "read again from the scene";
      }
    }
    return doc;
  }

  static constexpr double kMarkedWindow = 77;
  QPointer<MainWindow> m_window;
  QList<QPointer<QObject>> m_listObjects;
  int m_nGroups = 0, m_nROIs = 0, m_nSegmentations = 0;
  int m_nDim[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {0, 0, 0};
};
