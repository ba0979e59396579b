#pragma once

// The track panel in a plain test window whose parent is a real main window, as the property dock will
// hold it: the panel finds the main window's view, document and signals through its parents.

#include "ROI.h"
#include "TrackPropertyTreeWidget.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TreeWidgetItem.h"
#include "widgets/MainWindowTreeTest.h"

#include <QMenu>
#include <QMetaObject>

class TrackPanelTest : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    MainWindowTreeTest::SetUp();
    holder->resize(420, 1000);
    tree = new TrackPropertyTreeWidget(holder);
    tree->resize(420, 1000);
    holder->show();
  }

  // Five tracks of different lengths on a 10 x 10 x 10 grid of 1 mm voxels, each with one per-point
  // scalar and three per-track properties; opened through the main window, the first group shown.
  bool LoadTracks(const std::string& name = "tracks.trk")
  {
    EXPECT_TRUE(WriteTracks(name));
    window->LoadTrackFile(QString::fromStdString(dir.File(name)));
    return QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000) &&
           Drain() && tree->GetCurrentTrackGroup() != nullptr;
  }

  bool WriteTracks(const std::string& name)
  {
    std::vector<FixtureTrack> tracks;
    for (int i = 0; i < 5; ++i)
    {
      FixtureTrack t;
      const float y = 2.5f + i;
      for (int k = 0; k <= i + 1; ++k)
        t.points.insert(t.points.end(), {1.5f + k, y, 5.5f});
      t.scalars.assign(t.points.size() / 3, float(i));
      t.properties = {float(i), float(10 * i), 0.5f};
      tracks.push_back(t);
    }
    return WriteTrackFile(dir.File(name), MakeTrackHeader(10, 10, 10, 1, 1, 1, 1, 3), tracks);
  }

  // Everything queued so far has been delivered: a call posted now runs after it.
  bool Drain()
  {
    bool done = false;
    QMetaObject::invokeMethod(
        tree, [&done] { done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; }, 10000);
  }

  TrackGroup* Current() const { return view->GetCurrentTrackGroup(); }

  TrackGroup* AddGroup(const QString& name)
  {
    TrackGroup* tg = view->InitializeNewTrackGroup();
    tg->SetName(name);
    view->AddTrackGroup(tg);
    return tg;
  }

  ROI* AddROI(const QString& name, int type)
  {
    ROI* roi = view->InitializeNewROI();
    if (type == ROITypeDisk)
    {
      const double normal[3] = {1, 0, 0};
      roi->SetROIDisk(5, 5, 5, 2, normal, 0, 360);
    }
    else if (type == ROITypeSphere)
      roi->SetROIBall(5, 5, 5, 2);
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  static TreeWidgetItem* Child(QTreeWidgetItem* row, int i)
  {
    return row && i < row->childCount() ? TreeWidgetItem::FromItem(row->child(i)) : nullptr;
  }

  static QStringList Texts(QTreeWidgetItem* parent, int column = 0)
  {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
      texts << parent->child(i)->text(column);
    return texts;
  }

  static bool IsGray(QTreeWidgetItem* row, int column = 0)
  {
    return row->foreground(column).color().value() == 192;
  }

  // The menu of a row as a right click on it builds it, not shown.
  std::unique_ptr<QMenu> MenuOf(QTreeWidgetItem* row)
  {
    tree->scrollToItem(row);
    const QPoint pos = tree->visualItemRect(row).center();
    EXPECT_EQ(tree->itemAt(pos), row);
    return tree->CreateContextMenu(pos);
  }

  static QStringList EntryTexts(QMenu* menu)
  {
    QStringList texts;
    for (QAction* a : menu->actions())
      texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
  }

  static QAction* Entry(QMenu* menu, const QString& text)
  {
    for (QAction* a : menu->actions())
      if (a->text() == text)
        return a;
    return nullptr;
  }

  TrackPropertyTreeWidget* tree = nullptr;
};
