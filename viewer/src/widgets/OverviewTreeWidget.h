#pragma once

#include "TreeWidget.h"

#include <memory>

class GridGroup;
class OdfObject;
class QMenu;
class ROI;
class Segmentation;
class TrackGroup;
class TreeWidgetItem;

// The "Objects" page of the overview: every scene object of the window's 3-D view under its category
// row (track groups and grid groups with the ROIs that filter them, ROIs, segmentations), with the number of
// shown and hidden objects of each kind. A click makes the row's object current in the view; each row kind
// has a context menu. The tree never changes the model itself: it calls the view and follows its signals.
//
// Most view signals arrive queued, after the handler that emitted them has returned; by then the object
// they name may be gone, and a new one may sit at its address. Rows and menu entries hold their objects
// guarded, so a deleted object's row is never taken for a later object's; addresses from signal arguments
// and senders are only compared with the view's lists, never read.
class OverviewTreeWidget : public TreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already reach the main window: its view is looked up here.
  explicit OverviewTreeWidget(QWidget* parent);
  ~OverviewTreeWidget() override;

  // The context menu of the row at pos (tree coordinates), after making its object current; the caller
  // shows it. Most entries are the 3-D view window's own actions, borrowed; the entries and sub-menus
  // made for this showing are children of the menu and go with it.
  std::unique_ptr<QMenu> CreateContextMenu(const QPoint& globalPos, const QPoint& pos);

  TreeWidgetItem* TrackGroupsRow() const { return m_itemTrackGroups; }
  TreeWidgetItem* ROIsRow() const { return m_itemROIs; }
  TreeWidgetItem* SegmentationsRow() const { return m_itemSegmentations; }
  TreeWidgetItem* GridGroupsRow() const { return m_itemGridGroups; }
  TreeWidgetItem* OdfRow() const { return m_itemOdf; }

public slots:
  void Reset();
  // Each of the view's current group and current ROI, when set, takes the highlight to its row.
  void UpdateCurrentTrackGroup(TrackGroup* tg);
  void AddTrackGroup(TrackGroup* tg);
  void RemoveTrackGroup(TrackGroup* tg);
  void UpdateTrackGroupName(TrackGroup* tg, const QString& name);
  void UpdateTrackGroupVisibility(TrackGroup* tg, bool bShow);
  // The group's children are made to match its ROI filters, whichever of the two signals arrives.
  void UpdateTrackGroupROIFilter(TrackGroup* tg, ROI* roi);
  void UpdateCurrentROI(ROI* roi);
  void AddROI(ROI* roi);
  void RemoveROI(ROI* roi);
  void UpdateROIVisibility(ROI* roi, bool bShow);
  void UpdateROIName(const QString& name);
  void UpdateROIColor(const QColor& color);
  void UpdateCurrentSegmentation(Segmentation* seg);
  void AddSegmentation(Segmentation* seg);
  void RemoveSegmentation(Segmentation* seg);
  void UpdateSegmentationName(const QString& name);
  void UpdateSegmentationVisibility(int nVisibility);
  void AddGridGroup(GridGroup* gg);
  void RemoveGridGroup(GridGroup* gg);
  // Name, grey state and ROI children of the sending grid group's row, and the counts.
  void OnGridGroupChanged();
  void OnOdfObjectAvailable(OdfObject* odf);

signals:
  void TrackGroupTriggered(TrackGroup* tg);
  void ROITriggered(ROI* roi);
  void SegmentationTriggered(Segmentation* seg);
  void GridGroupTriggered(GridGroup* gg);

private slots:
  void TriggerClickedItem(QTreeWidgetItem* item);
  void SelectCurrentObject();
  void ToggleROIFilter();
  void AddROIFilterBall();
  void AddROIFilterDisk();
  void UpdateObjectCounts();

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  // The listed object of that kind at the address, or null; the address is compared, not read.
  TrackGroup* ListedTrackGroup(const void* p) const;
  ROI* ListedROI(const void* p) const;
  Segmentation* ListedSegmentation(const void* p) const;
  GridGroup* ListedGridGroup(const void* p) const;

  // The row of a living object. A deleted object's row is no one's, whatever lives at its address now.
  static TreeWidgetItem* FindChild(QTreeWidgetItem* parent, const QObject* object);
  // The row's object while it lives and the view lists it, or null.
  QObject* ListedObjectOf(const QTreeWidgetItem* row) const;
  // Deletes the row kept for the address of an object announced gone, unless a listed object lives there now.
  void RemoveRowAt(QTreeWidgetItem* category, const void* p);
  template <class T>
  TreeWidgetItem* AddObjectRow(QTreeWidgetItem* parent, const QString& name, int dataType, T* object,
                               bool bGray);
  TreeWidgetItem* AddROIRow(QTreeWidgetItem* parent, ROI* roi);
  // Children of a group row: the listed ROIs of the group's ROI filters, nothing else.
  void SyncFilterChildren(QTreeWidgetItem* row, TrackGroup* tg);
  // Children of a grid group's row: one per ROI filter whose ROI the view lists, in filter order.
  void FillGridFilterChildren(QTreeWidgetItem* row, GridGroup* gg);
  // Rows of a category whose object is gone or no longer listed by the view.
  void RemoveUnlistedRows(QTreeWidgetItem* category);
  // The ROI's row under the ROIs category and its first child under every group that filters by it.
  QList<TreeWidgetItem*> RowsOfROI(ROI* roi) const;
  // The highlight (selection and current row) on the row alone.
  void Highlight(QTreeWidgetItem* row);
  // The highlight follows the view's current object to its row, unless the highlighted row shows that
  // object already.
  void FollowCurrent(QTreeWidgetItem* row);

  void AddTrackGroupMenuEntries(QMenu* menu, TrackGroup* tg);
  void AddROIFilterMenuEntries(QMenu* menu, TrackGroup* tg, ROI* roi);
  void AddROIMenuEntries(QMenu* menu, ROI* roi);
  void AddSegmentationMenuEntries(QMenu* menu, Segmentation* seg);
  void AddTrackGroupsCategoryMenuEntries(QMenu* menu);
  void AddROIsCategoryMenuEntries(QMenu* menu);
  void AddSegmentationsCategoryMenuEntries(QMenu* menu);
  // The (group, ROI) of the sending action when both are listed.
  bool ActionObjects(TrackGroup*& tg, ROI*& roi) const;

  TreeWidgetItem* m_itemTrackGroups = nullptr;
  TreeWidgetItem* m_itemROIs = nullptr;
  TreeWidgetItem* m_itemSegmentations = nullptr;
  TreeWidgetItem* m_itemGridGroups = nullptr;
  TreeWidgetItem* m_itemOdf = nullptr;
};
