/*
 * Shows the scene's track groups, ROIs, segmentations and grid groups as rows under category rows,
 * and turns clicks and menu choices on them into calls on the track view. Changes come in as
 * signals from the view and the objects, many of them queued, so a slot looks its object up in the
 * view's lists and shows its present state, not what the signal said. A row keeps its object as a
 * guarded pointer, for use, and as a bare address, for finding the row once the object is gone.
 * Clicks make an object current, and the notifications that follow move the highlight.
 */
#include "OverviewTreeWidget.h"

#include "GridFilterByROI.h"
#include "GridGroup.h"
#include "MainWindow.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QSet>

namespace
{
// Menu entries hold their objects guarded: one deleted while the menu is open is null, not an address
// that a later object may have taken.
QVariant Reference(QObject* o)
{
  // Stored as a pointer to QObject whatever the object's class, because Referenced must ask the
  // variant for the very type that was put in.
  return QVariant::fromValue(QPointer<QObject>(o));
}

// Gives null for a deleted object and for a variant of another type. A pointer that comes back is
// alive but may have left the scene, so ActionObjects still looks for it in the view's lists.
QObject* Referenced(const QVariant& v)
{
  return v.value<QPointer<QObject>>().data();
}

// The row's object while it lives.
QObject* ObjectOf(const QTreeWidgetItem* row)
{
  // A row that holds no object gives null too, since an empty variant converts to an empty guarded
  // pointer. Callers therefore can't tell such a row from one whose object is gone.
  return row ? row->data(0, TreeItemRoleUserObject).value<QPointer<QObject>>().data() : nullptr;
}

// The object's address as a plain number, which stays in the row after deletion has cleared the
// guarded pointer. RemoveRowAt depends on that to find the row of a deleted object. A row without
// the value converts to 0 and so to null.
const void* Address(const QTreeWidgetItem* row)
{
  return reinterpret_cast<const void*>(quintptr(row->data(0, TreeItemRoleUserData).toULongLong()));
}

// An address from a signal may be that of a deleted object: it is compared, never read.
template <class T> T* Listed(const QList<T*>& list, const void* p)
{
  // Null means no object and must not start a search.
  if (!p)
    return nullptr;
  // Both sides are compared as plain addresses. A pointer handed in as a base class therefore
  // matches only if that base lies at the start of the listed object.
  for (T* o : list)
    if (static_cast<const void*>(o) == p)
      return o;
  return nullptr;
}

// A living object (a row's or a menu entry's) as the listed object of that kind.
template <class T> T* ListedObject(const QList<T*>& list, QObject* o)
{
  // The cast reads the object, so this is for pointers known to be alive, taken from a guarded
  // pointer. A null or an object of another class comes out as null.
  T* t = qobject_cast<T*>(o);
  return t && list.contains(t) ? t : nullptr;
}

// The sender of a queued call may be gone by now: it is compared, never read. A later object at its address
// passes, so the slots take what they show from the listed object itself, not from the signal.
template <class T> T* ListedSender(const QList<T*>& list, const QObject* p)
{
  // The listed objects are converted up to QObject for the comparison. Casting the sender down
  // instead would read it, which is not allowed for an object that may be gone.
  if (!p)
    return nullptr;
  for (T* o : list)
    if (static_cast<const QObject*>(o) == p)
      return o;
  return nullptr;
}
} // namespace

// The signals are connected before the category rows exist. That works because the queued slots
// wait for the event loop and nothing between here and the end of the constructor changes the
// scene.
OverviewTreeWidget::OverviewTreeWidget(QWidget* parent) : TreeWidget(parent, "OverviewWidget")
{
  // Queued slots run after the view has finished its change, when the pointer they were given may
  // already be stale. They look it up in the view's lists or, for a removal, compare it as an
  // address.
  const auto queued = Qt::QueuedConnection;
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    connect(window, &MainWindow::FileOpened, this, &OverviewTreeWidget::Reset);
  // Slots run in the order they were connected: the selected object becomes current first, then
  // the trigger signal goes out.
  connect(this, &QTreeWidget::itemClicked, this, &OverviewTreeWidget::SelectCurrentObject);
  connect(this, &QTreeWidget::itemClicked, this, &OverviewTreeWidget::TriggerClickedItem);
  if (TrackWindow* view = GetTrackWindow())
  {
    connect(view, qOverload<TrackGroup*>(&TrackView::CurrentTrackGroupChanged), this,
            &OverviewTreeWidget::UpdateCurrentTrackGroup, queued);
    connect(view, &TrackView::TrackGroupSelected, this, &OverviewTreeWidget::UpdateCurrentTrackGroup, queued);
    connect(view, &TrackView::TrackGroupNameChanged, this, &OverviewTreeWidget::UpdateTrackGroupName, queued);
    connect(view, &TrackView::TrackGroupAdded, this, &OverviewTreeWidget::AddTrackGroup, queued);
    connect(view, &TrackView::TrackGroupDeleted, this, &OverviewTreeWidget::RemoveTrackGroup, queued);
    connect(view, &TrackView::TrackGroupShown, this, &OverviewTreeWidget::UpdateTrackGroupVisibility, queued);
    connect(view, &TrackView::ROIFilterAdded, this, &OverviewTreeWidget::UpdateTrackGroupROIFilter, queued);
    connect(view, &TrackView::ROIFilterRemoved, this, &OverviewTreeWidget::UpdateTrackGroupROIFilter, queued);
    // The counts are taken from the view's lists and not from the rows, so it does not matter
    // whether this runs before or after the slot that adds, removes or greys the row.
    connect(view, &TrackView::TrackGroupAdded, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::TrackGroupDeleted, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::TrackGroupShown, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    // Delivered at once, while the ROI is certain to exist, so UpdateCurrentROI takes the pointer
    // as it is. The row may still be missing then, because AddROI is queued; AddROI sets the
    // highlight itself in that case.
    connect(view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this,
            &OverviewTreeWidget::UpdateCurrentROI);
    connect(view, &TrackView::ROISelected, this, &OverviewTreeWidget::UpdateCurrentROI);
    connect(view, &TrackView::ROIAdded, this, &OverviewTreeWidget::AddROI, queued);
    connect(view, &TrackView::ROIDeleted, this, &OverviewTreeWidget::RemoveROI, queued);
    connect(view, &TrackView::ROIShown, this, &OverviewTreeWidget::UpdateROIVisibility, queued);
    connect(view, &TrackView::ROIAdded, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::ROIDeleted, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::ROIShown, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    // The way out: a click on a row becomes one of these signals, which the view handles.
    connect(this, &OverviewTreeWidget::TrackGroupTriggered, view, &TrackView::TriggerTrackGroup);
    connect(this, &OverviewTreeWidget::ROITriggered, view, &TrackView::TriggerROI);
    connect(this, &OverviewTreeWidget::SegmentationTriggered, view, &TrackView::TriggerSegmentation);
    // The row is made during the signal, so the segmentation has to be in the view's list before
    // it is announced. Otherwise AddSegmentation does not find it and no row appears.
    connect(view, &TrackView::SegmentationLoaded, this, &OverviewTreeWidget::AddSegmentation);
    connect(view, &TrackView::SegmentationLoaded, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, qOverload<Segmentation*>(&TrackView::CurrentSegmentationChanged), this,
            &OverviewTreeWidget::UpdateCurrentSegmentation);
    connect(view, &TrackView::SegmentationDeleted, this, &OverviewTreeWidget::RemoveSegmentation, queued);
    connect(view, &TrackView::SegmentationDeleted, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(this, &OverviewTreeWidget::GridGroupTriggered, view, &TrackView::TriggerGridGroup);
    connect(view, &TrackView::GridGroupAdded, this, &OverviewTreeWidget::AddGridGroup, queued);
    connect(view, &TrackView::GridGroupDeleted, this, &OverviewTreeWidget::RemoveGridGroup, queued);
    connect(view, &TrackView::GridGroupAdded, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::GridGroupDeleted, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
  }

  // Hidden until the first grid group arrives.
  m_itemGridGroups = new TreeWidgetItem(this);
  m_itemGridGroups->setHidden(true);
  // No data type is set on the category rows. The click slots pass over them for that reason, and
  // the context menu recognises them by comparing row pointers. Their texts are written by
  // UpdateObjectCounts.
  m_itemTrackGroups = new TreeWidgetItem(this);
  m_itemROIs = new TreeWidgetItem(this);
  m_itemSegmentations = new TreeWidgetItem(this);
  // Stays hidden until OnOdfObjectAvailable fills it. It takes no part in Reset or in the counts.
  m_itemOdf = new TreeWidgetItem(this);
  m_itemOdf->setColumn(0, tr("ODF"));
  m_itemOdf->setHidden(true);

  // Sorting stays on, so rows can move when their texts change. Find a row by its object and don't
  // keep its index from one call to the next.
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  // Column 1 still holds values, such as the one set for the ODF row, although it is not
  // displayed.
  header()->setSectionHidden(1, true);
}

OverviewTreeWidget::~OverviewTreeWidget() = default;

// ---------------------------------------------------------------- Look-ups

TrackGroup* OverviewTreeWidget::ListedTrackGroup(const void* p) const
{
  // Gives null without a track window as well. A caller that gets a group back can therefore use
  // GetTrackWindow() without testing it again, as AddTrackGroup does.
  TrackWindow* view = GetTrackWindow();
  return view ? Listed(view->GetTrackGroups(), p) : nullptr;
}

// Takes an untyped pointer so that the ROI pointers held by the groups' filters can be looked up
// here as well as those from signals.
ROI* OverviewTreeWidget::ListedROI(const void* p) const
{
  TrackWindow* view = GetTrackWindow();
  return view ? Listed(view->GetROIs(), p) : nullptr;
}

Segmentation* OverviewTreeWidget::ListedSegmentation(const void* p) const
{
  TrackWindow* view = GetTrackWindow();
  return view ? Listed(view->GetSegmentations(), p) : nullptr;
}

GridGroup* OverviewTreeWidget::ListedGridGroup(const void* p) const
{
  TrackWindow* view = GetTrackWindow();
  return view ? Listed(view->GetGridGroups(), p) : nullptr;
}

// Searches the direct children and not deeper levels, so an ROI row under a group is not found
// from the category above that group.
TreeWidgetItem* OverviewTreeWidget::FindChild(QTreeWidgetItem* parent, const QObject* object)
{
  // A null object must be refused here: a row whose object has been deleted also reads as null and
  // would match it.
  if (!parent || !object)
    return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
  {
    QTreeWidgetItem* child = parent->child(i);
    if (ObjectOf(child) == object)
      return TreeWidgetItem::FromItem(child);
  }
  return nullptr;
}

// Deletes the row of an object that has left the scene, given its address. Say a group is deleted
// and a new one is created at the same address before the queued call arrives: two rows then carry
// that address. The old row's guarded pointer is null, so that row goes, while the new row's
// object is listed and the row stays.
void OverviewTreeWidget::RemoveRowAt(QTreeWidgetItem* category, const void* p)
{
  for (int i = 0; p && i < category->childCount(); ++i)
  {
    QTreeWidgetItem* child = category->child(i);
    // A listed object alive at the address is a later one there, and the row is its own.
    if (Address(child) == p && !ListedObjectOf(child))
    {
      DeleteItem(child);
      return;
    }
  }
}

template <class T>
TreeWidgetItem* OverviewTreeWidget::AddObjectRow(QTreeWidgetItem* parent, const QString& name, int dataType,
                                                 T* object, bool bGray)
{
  // The row is filled while it belongs to no tree, so nobody is notified of a half-made row. From
  // addChild on, the parent owns it.
  auto* row = new TreeWidgetItem();
  row->setColumn(0, name);
  row->setUserObject(dataType, object);
  row->setGray(bGray);
  parent->addChild(row);
  return row;
}

// Does not look for a row the ROI may already have under this parent. Where a second one must not
// appear, the caller checks first.
TreeWidgetItem* OverviewTreeWidget::AddROIRow(QTreeWidgetItem* parent, ROI* roi)
{
  TreeWidgetItem* row = AddObjectRow(parent, roi->GetName(), TreeItemDataTypeROI, roi, !roi->IsVisible());
  row->setIcon(0, roi->CreateIcon());
  return row;
}

// Brings the children in line with the group's filters and keeps the rows that still fit. With
// filters A and B and children A, C, A, the walk from the end keeps the last A and strikes it from
// the wanted list, deletes C, deletes the first A because it is no longer wanted, and finally adds
// B.
void OverviewTreeWidget::SyncFilterChildren(QTreeWidgetItem* row, TrackGroup* tg)
{
  // An ROI used by several filters is wanted once. One that the view does not list yet is left out
  // here and gets its child from AddROI later.
  QList<ROI*> wanted;
  for (ROIData* data : tg->GetROIs())
    if (ROI* roi = ListedROI(data))
      if (!wanted.contains(roi))
        wanted.append(roi);
  // Runs backwards so that deleting a child does not shift those still to be visited.
  for (int i = row->childCount() - 1; i >= 0; --i)
  {
    // A child whose ROI has been deleted gives null and so counts as unwanted.
    ROI* held = qobject_cast<ROI*>(ObjectOf(row->child(i)));
    const int at = held ? int(wanted.indexOf(held)) : -1;
    if (at < 0)
      DeleteItem(row->child(i));
    else
      wanted.removeAt(at); // kept; a second child of the same ROI is then deleted
  }
  for (ROI* roi : wanted)
    AddROIRow(row, roi);
}

// Only adds, so the row must have no filter children when this is called: AddGridGroup passes a
// new row and OnGridGroupChanged clears the old children first.
void OverviewTreeWidget::FillGridFilterChildren(QTreeWidgetItem* row, GridGroup* gg)
{
  for (GridFilterByROI* filter : gg->GetROIFilters())
    if (ROI* roi = ListedROI(filter->GetROI()))
      AddROIRow(row, roi);
}

// Deletes the children whose object is gone or no longer listed, going backwards because deletion
// shifts the later indices. Without a track window no object counts as listed, and the whole
// category is emptied.
void OverviewTreeWidget::RemoveUnlistedRows(QTreeWidgetItem* category)
{
  for (int i = category->childCount() - 1; i >= 0; --i)
  {
    QTreeWidgetItem* child = category->child(i);
    if (!ListedObjectOf(child))
      DeleteItem(child);
  }
}

// The stored data type picks the list in which the object must be found. A living object that the
// view has dropped gives null as well, so callers need no separate test for that.
QObject* OverviewTreeWidget::ListedObjectOf(const QTreeWidgetItem* row) const
{
  TrackWindow* view = GetTrackWindow();
  QObject* object = ObjectOf(row);
  if (!view || !object)
    return nullptr;
  // A missing type would convert to 0, which could be mistaken for a real kind, so it is turned
  // into -1 and ends in the default branch.
  switch (row->data(0, TreeItemRoleUserDataType).isValid() ? row->data(0, TreeItemRoleUserDataType).toInt()
                                                           : -1)
  {
  case TreeItemDataTypeTrackGroup:
    return ListedObject(view->GetTrackGroups(), object);
  case TreeItemDataTypeROI:
    return ListedObject(view->GetROIs(), object);
  case TreeItemDataTypeSegmentation:
    return ListedObject(view->GetSegmentations(), object);
  case TreeItemDataTypeGridGroup:
    return ListedObject(view->GetGridGroups(), object);
  default:
    return nullptr;
  }
}

// An ROI can have one row under the ROIs category and further ones under the track groups and grid
// groups that filter by it. Changes of name, colour or visibility must reach them all.
QList<TreeWidgetItem*> OverviewTreeWidget::RowsOfROI(ROI* roi) const
{
  QList<TreeWidgetItem*> rows;
  if (TreeWidgetItem* row = FindChild(m_itemROIs, roi))
    rows.append(row);
  for (int i = 0; i < m_itemTrackGroups->childCount(); ++i)
  {
    QTreeWidgetItem* groupRow = m_itemTrackGroups->child(i);
    auto* tg = qobject_cast<TrackGroup*>(ListedObjectOf(groupRow));
    // The group's present filters decide. A child left from a filter that has been removed is
    // passed over here and goes when the group's children are next brought up to date.
    if (tg && tg->HasROI(roi))
      if (TreeWidgetItem* child = FindChild(groupRow, roi))
        rows.append(child);
  }
  for (int i = 0; i < m_itemGridGroups->childCount(); ++i)
  {
    QTreeWidgetItem* groupRow = m_itemGridGroups->child(i);
    auto* gg = qobject_cast<GridGroup*>(ListedObjectOf(groupRow));
    if (gg && gg->HasROI(roi))
      if (TreeWidgetItem* child = FindChild(groupRow, roi))
        rows.append(child);
  }
  return rows;
}

// Clears the old selection, which keeps the first selected item the one that SelectCurrentObject
// and FollowCurrent should read. It does not emit itemClicked, so following the view does not send
// a selection back to it.
void OverviewTreeWidget::Highlight(QTreeWidgetItem* row)
{
  setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect);
}

void OverviewTreeWidget::FollowCurrent(QTreeWidgetItem* row)
{
  // An ROI row under a group shows the same ROI as the row under the ROIs category: either keeps it.
  const QList<QTreeWidgetItem*> highlighted = selectedItems();
  // A highlighted category has no object, so it does give way to the new row.
  if (!row || (!highlighted.isEmpty() && ObjectOf(highlighted.first()) == ObjectOf(row)))
    return;
  Highlight(row);
}

// ---------------------------------------------------------------- Document and counts

void OverviewTreeWidget::Reset()
{
  MainWindow* window = MainWindow::GetMainWindow(this);
  // With a document open the rows are left to the view's signals. Without one, the children of the
  // four categories are removed here.
  if (!window || !window->GetDocument())
  {
    for (TreeWidgetItem* category : {m_itemTrackGroups, m_itemROIs, m_itemSegmentations, m_itemGridGroups})
    {
      // An editor open in one of the children is closed before the rows it belongs to are
      // destroyed.
      CloseEditor(category);
      category->clearChildren();
    }
    // Back to the starting state: the category appears again with the next grid group.
    m_itemGridGroups->setHidden(true);
  }
  UpdateObjectCounts();
}

void OverviewTreeWidget::UpdateObjectCounts()
{
  TrackWindow* view = GetTrackWindow();
  // The index stands for the category: 0 track groups, 1 ROIs, 2 segmentations, 3 grid groups. The
  // labels and rows arrays below must keep the same order. Without a view the counts stay at zero.
  int shown[4] = {0, 0, 0, 0};
  int total[4] = {0, 0, 0, 0};
  if (view)
  {
    for (TrackGroup* tg : view->GetTrackGroups())
      shown[0] += tg->IsVisible() ? 1 : 0;
    for (ROI* roi : view->GetROIs())
      shown[1] += roi->IsVisible() ? 1 : 0;
    for (Segmentation* seg : view->GetSegmentations())
      shown[2] += seg->IsVisible() ? 1 : 0;
    total[0] = int(view->GetTrackGroups().size());
    total[1] = int(view->GetROIs().size());
    total[2] = int(view->GetSegmentations().size());
    for (GridGroup* gg : view->GetGridGroups())
      shown[3] += gg->IsVisible() ? 1 : 0;
    total[3] = int(view->GetGridGroups().size());
  }
  const QString labels[4] = {tr("Track Groups (%1 shown, %2 hidden)"), tr("ROIs (%1 shown, %2 hidden)"),
                             tr("Segmentations (%1 shown, %2 hidden)"),
                             tr("Grid Groups (%1 shown, %2 hidden)")};
  TreeWidgetItem* rows[4] = {m_itemTrackGroups, m_itemROIs, m_itemSegmentations, m_itemGridGroups};
  // The hidden number is the remainder: with 5 ROIs of which 3 are visible, the text reads "ROIs
  // (3 shown, 2 hidden)".
  for (int k = 0; k < 4; ++k)
    rows[k]->setColumn(0, labels[k].arg(shown[k]).arg(total[k] - shown[k]));
}

// ---------------------------------------------------------------- Track groups

void OverviewTreeWidget::UpdateCurrentTrackGroup(TrackGroup* p)
{
  if (!p)
  {
    // The view names no current group when its last one went, or when it dropped them all without a
    // signal each: the rows of groups it no longer lists go.
    RemoveUnlistedRows(m_itemTrackGroups);
    UpdateObjectCounts();
    return;
  }
  // If the group is gone this is null, FindChild then finds nothing, and the slot ends at the row
  // test. Past that test both the group and the view exist.
  TrackGroup* tg = ListedTrackGroup(p);
  TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg);
  if (!row)
    return;
  m_itemTrackGroups->setExpanded(true);
  // The call is queued: a group that is no longer current leaves the highlight to the one that is.
  if (tg == GetTrackWindow()->GetCurrentTrackGroup())
    FollowCurrent(row);
}

void OverviewTreeWidget::AddTrackGroup(TrackGroup* p)
{
  // A group that was deleted again before this queued call ran gets no row.
  TrackGroup* tg = ListedTrackGroup(p);
  if (!tg)
    return;
  // A repeated announcement highlights the row that is there and does not add a second.
  if (TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg))
  {
    Highlight(row);
    m_itemTrackGroups->setExpanded(true);
    return;
  }
  TreeWidgetItem* row =
      AddObjectRow(m_itemTrackGroups, tg->GetName(), TreeItemDataTypeTrackGroup, tg, !tg->IsVisible());
  // The groups of a scene arrive together after the view made the first of them current: the highlight
  // goes to that one, not to the last row added.
  if (tg == GetTrackWindow()->GetCurrentTrackGroup())
    Highlight(row);
  // Filters the group already has get their children now, since their own signals may have come
  // before this row existed.
  SyncFilterChildren(row, tg);
  row->setExpanded(true);
  m_itemTrackGroups->setExpanded(true);
}

void OverviewTreeWidget::RemoveTrackGroup(TrackGroup* tg)
{
  // The group may be deleted by now, so the pointer serves as an address and is not followed.
  RemoveRowAt(m_itemTrackGroups, tg);
}

// The group named by a queued signal may be a later one at the same address: its own name and state
// are shown, which are the signal's for the group that sent it.
void OverviewTreeWidget::UpdateTrackGroupName(TrackGroup* p, const QString&)
{
  if (TrackGroup* tg = ListedTrackGroup(p))
    if (TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg))
      row->setColumn(0, tg->GetName());
}

void OverviewTreeWidget::UpdateTrackGroupVisibility(TrackGroup* p, bool)
{
  if (TrackGroup* tg = ListedTrackGroup(p))
    if (TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg))
      row->setGray(!tg->IsVisible());
}

void OverviewTreeWidget::UpdateTrackGroupROIFilter(TrackGroup* p, ROI*)
{
  // The children follow the group's filters as they are now, not the signal: a group added and
  // filtered in one burst already has its child, and a signal the view did not send is made good.
  TrackGroup* tg = ListedTrackGroup(p);
  // An unlisted group gives null here too, so the group can be used once a row is found.
  TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg);
  if (!row)
    return;
  m_itemTrackGroups->setExpanded(true);
  SyncFilterChildren(row, tg);
}

// ---------------------------------------------------------------- ROIs

void OverviewTreeWidget::UpdateCurrentROI(ROI* roi)
{
  // No test whether the ROI is still the current one, as UpdateCurrentTrackGroup needs: this call
  // is direct, not queued. On null, rows of ROIs the view dropped without a signal are removed.
  if (!roi)
  {
    RemoveUnlistedRows(m_itemROIs);
    UpdateObjectCounts();
  }
  else if (TreeWidgetItem* row = FindChild(m_itemROIs, roi))
  {
    m_itemROIs->setExpanded(true);
    FollowCurrent(row);
  }
}

void OverviewTreeWidget::AddROI(ROI* p)
{
  ROI* roi = ListedROI(p);
  if (!roi)
    return;
  // As for groups, a second announcement must not produce a second row. The connections below were
  // made with the first.
  if (TreeWidgetItem* row = FindChild(m_itemROIs, roi))
  {
    Highlight(row);
    m_itemROIs->setExpanded(true);
    return;
  }
  TreeWidgetItem* row = AddROIRow(m_itemROIs, roi);
  // As with groups: of the ROIs of a scene, the one the view made current takes the highlight. Its
  // current-ROI signal came before this row was made.
  if (roi == GetTrackWindow()->GetCurrentROI())
    Highlight(row);
  m_itemROIs->setExpanded(true);

  // A filter made with its ROI may have been announced before the ROI's row, or not at all.
  for (int i = 0; i < m_itemTrackGroups->childCount(); ++i)
  {
    QTreeWidgetItem* groupRow = m_itemTrackGroups->child(i);
    auto* tg = qobject_cast<TrackGroup*>(ListedObjectOf(groupRow));
    if (tg && tg->HasROI(roi) && !FindChild(groupRow, roi))
      AddROIRow(groupRow, roi);
  }

  // Cuts every connection from this ROI to the tree before making them anew, so an ROI whose row
  // is made again does not call each slot twice. A connection to the tree made elsewhere would be
  // cut as well.
  disconnect(roi, nullptr, this, nullptr);
  // These signals don't name their ROI, so the slots find it through sender() and the view's list.
  connect(roi, &SceneObjectData::NameChanged, this, &OverviewTreeWidget::UpdateROIName, Qt::QueuedConnection);
  connect(roi, &ROI::ColorChanged, this, &OverviewTreeWidget::UpdateROIColor, Qt::QueuedConnection);
}

void OverviewTreeWidget::RemoveROI(ROI* roi)
{
  // Takes away the row under the ROIs category. Rows of the ROI under groups follow the groups'
  // own filter signals.
  RemoveRowAt(m_itemROIs, roi);
}

void OverviewTreeWidget::UpdateROIVisibility(ROI* p, bool)
{
  if (ROI* roi = ListedROI(p))
    for (TreeWidgetItem* row : RowsOfROI(roi))
      row->setGray(!roi->IsVisible());
}

void OverviewTreeWidget::UpdateROIName(const QString&)
{
  TrackWindow* view = GetTrackWindow();
  if (ROI* roi = view ? ListedSender(view->GetROIs(), sender()) : nullptr)
    for (TreeWidgetItem* row : RowsOfROI(roi))
      row->setColumn(0, roi->GetName());
}

void OverviewTreeWidget::UpdateROIColor(const QColor&)
{
  TrackWindow* view = GetTrackWindow();
  ROI* roi = view ? ListedSender(view->GetROIs(), sender()) : nullptr;
  if (!roi)
    return;
  // Made once and shared by the ROI's rows.
  const QIcon icon = roi->CreateIcon();
  for (TreeWidgetItem* row : RowsOfROI(roi))
    row->setIcon(0, icon);
}

// ---------------------------------------------------------------- Segmentations

void OverviewTreeWidget::UpdateCurrentSegmentation(Segmentation* seg)
{
  // A segmentation that becomes current opens its category but does not take the highlight. That
  // happens when its row is added and when the row is clicked.
  if (!seg)
  {
    RemoveUnlistedRows(m_itemSegmentations);
    UpdateObjectCounts();
  }
  else if (FindChild(m_itemSegmentations, seg))
    m_itemSegmentations->setExpanded(true);
}

void OverviewTreeWidget::AddSegmentation(Segmentation* p)
{
  Segmentation* seg = ListedSegmentation(p);
  if (!seg)
    return;
  if (TreeWidgetItem* row = FindChild(m_itemSegmentations, seg))
  {
    Highlight(row);
    m_itemSegmentations->setExpanded(true);
    return;
  }
  // Takes the highlight whether or not the segmentation is current, unlike the rows of track
  // groups and ROIs.
  Highlight(AddObjectRow(m_itemSegmentations, seg->GetName(), TreeItemDataTypeSegmentation, seg,
                         !seg->IsVisible()));
  m_itemSegmentations->setExpanded(true);

  // Prevents doubled connections, as in AddROI.
  disconnect(seg, nullptr, this, nullptr);
  const auto queued = Qt::QueuedConnection;
  connect(seg, &SceneObjectData::NameChanged, this, &OverviewTreeWidget::UpdateSegmentationName, queued);
  connect(seg, &SceneObjectData::VisibilityChanged, this, &OverviewTreeWidget::UpdateSegmentationVisibility,
          queued);
  // The view's connections include no visibility signal for segmentations, so the counts are
  // updated from the segmentation itself.
  connect(seg, &SceneObjectData::VisibilityChanged, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
}

void OverviewTreeWidget::RemoveSegmentation(Segmentation* seg)
{
  RemoveRowAt(m_itemSegmentations, seg);
}

void OverviewTreeWidget::UpdateSegmentationName(const QString&)
{
  TrackWindow* view = GetTrackWindow();
  Segmentation* seg = view ? ListedSender(view->GetSegmentations(), sender()) : nullptr;
  // FindChild refuses null, so a row found here also means that the segmentation exists.
  if (TreeWidgetItem* row = FindChild(m_itemSegmentations, seg))
    row->setColumn(0, seg->GetName());
}

void OverviewTreeWidget::UpdateSegmentationVisibility(int)
{
  TrackWindow* view = GetTrackWindow();
  Segmentation* seg = view ? ListedSender(view->GetSegmentations(), sender()) : nullptr;
  if (TreeWidgetItem* row = FindChild(m_itemSegmentations, seg))
    row->setGray(!seg->IsVisible());
}

// ---------------------------------------------------------------- Grid groups

void OverviewTreeWidget::AddGridGroup(GridGroup* p)
{
  GridGroup* gg = ListedGridGroup(p);
  if (!gg)
    return;
  // Shown before the row is added, so the highlight does not go to a row inside a hidden category.
  m_itemGridGroups->setHidden(false);
  if (TreeWidgetItem* row = FindChild(m_itemGridGroups, gg))
  {
    Highlight(row);
    m_itemGridGroups->setExpanded(true);
    return;
  }
  TreeWidgetItem* row =
      AddObjectRow(m_itemGridGroups, gg->GetName(), TreeItemDataTypeGridGroup, gg, !gg->IsVisible());
  Highlight(row);
  FillGridFilterChildren(row, gg);
  row->setExpanded(true);
  m_itemGridGroups->setExpanded(true);

  // One slot serves four signals because it refreshes the whole row. These connections are direct,
  // so the slot reads the group at the moment of the signal: a filter must already be in or out of
  // the group's list when the change is announced.
  disconnect(gg, nullptr, this, nullptr);
  connect(gg, &SceneObjectData::NameChanged, this, &OverviewTreeWidget::OnGridGroupChanged);
  connect(gg, &SceneObjectData::VisibilityChanged, this, &OverviewTreeWidget::OnGridGroupChanged);
  connect(gg, &GridGroup::FilterAdded, this, &OverviewTreeWidget::OnGridGroupChanged);
  connect(gg, &GridGroup::FilterRemoved, this, &OverviewTreeWidget::OnGridGroupChanged);
}

void OverviewTreeWidget::RemoveGridGroup(GridGroup* gg)
{
  // The last group's row goes; the category stays shown.
  RemoveRowAt(m_itemGridGroups, gg);
}

void OverviewTreeWidget::OnGridGroupChanged()
{
  // Done before the sender is looked up, so the counts are right even if the group is no longer
  // listed.
  UpdateObjectCounts();
  TrackWindow* view = GetTrackWindow();
  GridGroup* gg = view ? ListedSender(view->GetGridGroups(), sender()) : nullptr;
  if (!gg)
    return;
  for (int i = 0; i < m_itemGridGroups->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemGridGroups->child(i));
    if (!row || ObjectOf(row) != gg)
      continue;
    row->setColumn(0, gg->GetName());
    row->setGray(!gg->IsVisible());
    // The children are rebuilt from nothing, not compared as those of a track group are, so a
    // pointer to one of them must not be kept across this call. An open editor is closed first, as
    // in Reset.
    CloseEditor(row);
    row->clearChildren();
    FillGridFilterChildren(row, gg);
    row->setExpanded(true);
  }
}

// ---------------------------------------------------------------- ODF

void OverviewTreeWidget::OnOdfObjectAvailable(OdfObject*)
{
  // Called again, this replaces the former row and does not add another.
  CloseEditor(m_itemOdf);
  m_itemOdf->clearChildren();
  m_itemOdf->setHidden(false);
  auto* row = new TreeWidgetItem(m_itemOdf);
  // The editor type and its options are stored with the cell; ItemDelegate builds the combo box
  // from them when the cell is opened for editing.
  row->setEditor(0, EditorTypeComboBox, {{"ItemText", QStringList{"X", "Y", "Z"}}});
  row->setColumn(0, "Y", 1);
  row->setColumn(1, "1");
}

// ---------------------------------------------------------------- Clicks

void OverviewTreeWidget::SelectCurrentObject()
{
  // Goes by the selection and not by the clicked row; TriggerClickedItem handles the clicked row
  // itself. An object that has left the scene gives null, its cast fails, and nothing becomes
  // current.
  TrackWindow* view = GetTrackWindow();
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (!view || selected.isEmpty())
    return;
  const QTreeWidgetItem* item = selected.first();
  QObject* object = ListedObjectOf(item);
  switch (item->data(0, TreeItemRoleUserDataType).isValid() ? item->data(0, TreeItemRoleUserDataType).toInt()
                                                            : -1)
  {
  case TreeItemDataTypeTrackGroup:
    if (auto* tg = qobject_cast<TrackGroup*>(object))
      view->SetCurrentTrackGroup(tg);
    break;
  case TreeItemDataTypeROI:
    if (auto* roi = qobject_cast<ROI*>(object))
      view->SetCurrentROI(roi);
    break;
  case TreeItemDataTypeSegmentation:
    if (auto* seg = qobject_cast<Segmentation*>(object))
      view->SetCurrentSegmentation(seg);
    break;
  case TreeItemDataTypeGridGroup:
    if (auto* gg = qobject_cast<GridGroup*>(object))
      view->SetCurrentGridGroup(gg);
    break;
  default:
    break;
  }
}

void OverviewTreeWidget::TriggerClickedItem(QTreeWidgetItem* item)
{
  TrackWindow* view = GetTrackWindow();
  // A click on a category or on the ODF row stops here, as neither has a data type.
  if (!view || !item || !item->data(0, TreeItemRoleUserDataType).isValid())
    return;
  QObject* object = ListedObjectOf(item);
  switch (item->data(0, TreeItemRoleUserDataType).toInt())
  {
  case TreeItemDataTypeTrackGroup:
    if (auto* tg = qobject_cast<TrackGroup*>(object))
      emit TrackGroupTriggered(tg);
    break;
  case TreeItemDataTypeROI:
    if (auto* roi = qobject_cast<ROI*>(object))
    {
      // SelectCurrentObject went by the selection, which need not be the clicked row. Setting the
      // ROI again makes sure that the one the signal names is current.
      view->SetCurrentROI(roi);
      emit ROITriggered(roi);
    }
    break;
  case TreeItemDataTypeSegmentation:
    if (auto* seg = qobject_cast<Segmentation*>(object))
      emit SegmentationTriggered(seg);
    break;
  case TreeItemDataTypeGridGroup:
    if (auto* gg = qobject_cast<GridGroup*>(object))
      emit GridGroupTriggered(gg);
    break;
  default:
    break;
  }
  // What the click made current can bring another object forward in the view (a group's ROI, an ROI's
  // group); the clicked row keeps the highlight once those notifications are in.
  QPointer<TreeWidgetItem> clicked = TreeWidgetItem::FromItem(item);
  // Posted behind the queued notifications that the calls above have caused, so it runs after them
  // and has the last word. The row may be deleted in the meantime, hence the guarded pointer.
  QMetaObject::invokeMethod(
      this,
      [this, clicked]
      {
        if (clicked)
          Highlight(clicked);
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------- Context menu

namespace
{
// A name as a menu text: an ampersand in it is shown, not taken for a mnemonic.
QString MenuText(const QString& name)
{
  // Works on a copy because replace changes the string in place. The name "A&B" becomes "A&&B",
  // which a menu displays as "A&B".
  QString text = name;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

// The view's shared actions are added without saying which group they are meant for, so
// CreateContextMenu makes this group current first. The entries created here carry their objects
// in their data instead. The caller has checked that the view exists.
void OverviewTreeWidget::AddTrackGroupMenuEntries(QMenu* menu, TrackGroup* tg)
{
  TrackWindow* view = GetTrackWindow();
  menu->addAction(tg->IsVisible() ? view->m_actHideTrackGroup : view->m_actShowTrackGroup);
  menu->addAction(view->m_actDeleteTrackGroup);
  menu->addAction(view->m_actDuplicateTrackGroup);
  menu->addSeparator();
  menu->addAction(view->m_actShowTrackGroupROIs);
  menu->addAction(view->m_actHideTrackGroupROIs);
  menu->addSeparator();
  // Without ROIs the submenu would be empty, so it is left out.
  if (!view->GetROIs().isEmpty())
  {
    QMenu* toggle = menu->addMenu(tr("Toggle Existing ROI"));
    for (ROI* roi : view->GetROIs())
    {
      QAction* act = toggle->addAction(roi->CreateIcon(), MenuText(roi->GetName()));
      act->setCheckable(true);
      // The order is fixed: ActionObjects reads the group from position 0 and the ROI from
      // position 1.
      act->setData(QVariantList{Reference(tg), Reference(roi)});
      // Checked before the connection: building the menu toggles nothing.
      act->setChecked(tg->HasROI(roi));
      connect(act, &QAction::toggled, this, &OverviewTreeWidget::ToggleROIFilter);
    }
  }
  QAction* ball = menu->addAction(tr("Add New ROI Sphere"));
  // Holds just the group, because the ROI is yet to be created. ActionObjects then returns a null
  // ROI and still succeeds.
  ball->setData(QVariantList{Reference(tg)});
  connect(ball, &QAction::triggered, this, &OverviewTreeWidget::AddROIFilterBall);
  QAction* disk = menu->addAction(tr("Add New ROI Disk"));
  disk->setData(QVariantList{Reference(tg)});
  connect(disk, &QAction::triggered, this, &OverviewTreeWidget::AddROIFilterDisk);
  menu->addSeparator();
  if (!tg->GetTrackGroupFilters().isEmpty())
  {
    // The surface entry is checkable and shared: it shows this group's state, not the last one's.
    view->m_actShowTrackFrame->setChecked(tg->IsFrameShown());
    menu->addAction(view->m_actShowTrackFrame);
    menu->addAction(view->m_actSaveScatterPlot);
    menu->addSeparator();
  }
  menu->addAction(view->m_actShowConvMap);
  menu->addAction(view->m_actSaveTrackGroupAs);
  menu->addSeparator();
  menu->addAction(view->m_actCreateMeanTrack);
  menu->addAction(view->m_actSaveTrackGroupAsVectorField);
  menu->addAction(view->m_actSaveTrackGroupAsBrief);
}

void OverviewTreeWidget::AddROIFilterMenuEntries(QMenu* menu, TrackGroup* tg, ROI* roi)
{
  TrackWindow* view = GetTrackWindow();
  menu->addAction(roi->IsVisible() ? view->m_actHideROI : view->m_actShowROI);
  // Removal uses the same slot as the submenu of a track group: the ROI is a filter of this group,
  // so toggling it takes it out.
  QAction* remove = menu->addAction(tr("Remove"));
  remove->setData(QVariantList{Reference(tg), Reference(roi)});
  connect(remove, &QAction::triggered, this, &OverviewTreeWidget::ToggleROIFilter);
}

void OverviewTreeWidget::AddROIMenuEntries(QMenu* menu, ROI* roi)
{
  TrackWindow* view = GetTrackWindow();
  menu->addAction(view->m_actTrackNewFromROI);
  menu->addSeparator();
  menu->addAction(roi->IsVisible() ? view->m_actHideROI : view->m_actShowROI);
  // Deletion is offered only while the view reports the ROI as free.
  if (view->IsROIFree(roi, nullptr))
    menu->addAction(view->m_actDeleteROI);
  menu->addAction(view->m_actDuplicateROI);

  // The type decides how far the menu goes. A hand-drawn ROI gets the save entries and ends there,
  // and one made from an image or a segmentation ends without them. The others can move the slice
  // to their centre, and a sphere or disk also gets the link menu.
  const int type = roi->GetType();
  if (TrackWindow::IsMaskROI(type))
    menu->addAction(view->m_actDilateROI);
  if (type == ROITypeHandDraw)
  {
    menu->addAction(view->m_actSaveROI);
    menu->addAction(view->m_actSaveROIAs);
    return;
  }
  if (type == ROITypeFromImage || type == ROITypeFromSegmentation)
    return;
  menu->addSeparator();
  menu->addAction(view->m_actMoveSliceToCenter);
  if (type == ROITypeSphere || type == ROITypeDisk)
    view->AddLinkROIMenu(menu, roi);
}

void OverviewTreeWidget::AddSegmentationMenuEntries(QMenu* menu, Segmentation* seg)
{
  TrackWindow* view = GetTrackWindow();
  menu->addAction(seg->IsVisible() ? view->m_actHideSegmentation : view->m_actShowSegmentation);
  menu->addAction(view->m_actDeleteSegmentation);
  menu->addSeparator();
  menu->addAction(view->m_actROINewSegmentation);
  menu->addAction(view->m_actTrackNewFromSegmentation);
}

void OverviewTreeWidget::AddTrackGroupsCategoryMenuEntries(QMenu* menu)
{
  TrackWindow* view = GetTrackWindow();
  menu->addAction(view->m_actTrackNew);
  menu->addAction(view->m_actTrackNewFromScene);
  menu->addAction(view->m_actTrackNewFromROIFile);
  menu->addAction(view->m_actTrackNewFromROIBall);
  menu->addAction(view->m_actTrackNewFromROIDisk);
  menu->addSeparator();
  menu->addAction(view->m_actShowAllTrackGroups);
  menu->addAction(view->m_actHideAllTrackGroups);
  menu->addAction(view->m_actSaveAllTrackGroups);
  menu->addSeparator();
  menu->addAction(view->m_actDeleteAllTrackGroups);
  menu->addSeparator();
  menu->addAction(view->m_actShowAllTrackGroupAnnotations);
  menu->addAction(view->m_actHideAllTrackGroupAnnotations);
}

void OverviewTreeWidget::AddROIsCategoryMenuEntries(QMenu* menu)
{
  TrackWindow* view = GetTrackWindow();
  menu->addAction(view->m_actLoadROI);
  menu->addAction(view->m_actROINewFromScene);
  menu->addAction(view->m_actROINewBall);
  menu->addAction(view->m_actROINewDisk);
  menu->addAction(view->m_actROINewHandDraw);
  menu->addSeparator();
  menu->addAction(view->m_actShowAllROIs);
  menu->addAction(view->m_actHideAllROIs);
  menu->addSeparator();
  menu->addAction(view->m_actDeleteAllROIs);
  menu->addSeparator();
  menu->addAction(view->m_actShowAllROIAnnotations);
  menu->addAction(view->m_actHideAllROIAnnotations);
}

void OverviewTreeWidget::AddSegmentationsCategoryMenuEntries(QMenu* menu)
{
  TrackWindow* view = GetTrackWindow();
  // The load entry belongs to the main window. The separator is added together with it, so the
  // menu does not start with one when there is no such action.
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    if (QAction* load = window->GetLoadSegmentationAction())
    {
      menu->addAction(load);
      menu->addSeparator();
    }
  menu->addAction(view->m_actShowAllSegmentations);
  menu->addAction(view->m_actHideAllSegmentations);
  menu->addSeparator();
  menu->addAction(view->m_actDeleteAllSegmentations);
}

// Looks up the row at the second position, which is in the tree's own coordinates; the global one
// is not used. A right click makes the row's object current before the entries are added, because
// the shared actions are given no object of their own.
std::unique_ptr<QMenu> OverviewTreeWidget::CreateContextMenu(const QPoint&, const QPoint& pos)
{
  auto menu = std::make_unique<QMenu>(this);
  TrackWindow* view = GetTrackWindow();
  QTreeWidgetItem* item = itemAt(pos);
  if (view && item && item->data(0, TreeItemRoleUserDataType).isValid())
  {
    QObject* object = ListedObjectOf(item);
    switch (item->data(0, TreeItemRoleUserDataType).toInt())
    {
    case TreeItemDataTypeTrackGroup:
      if (auto* tg = qobject_cast<TrackGroup*>(object))
      {
        view->SetCurrentTrackGroup(tg);
        AddTrackGroupMenuEntries(menu.get(), tg);
      }
      break;
    case TreeItemDataTypeROI:
      if (auto* roi = qobject_cast<ROI*>(object))
      {
        view->SetCurrentROI(roi);
        // The same ROI has different menus depending on where its row stands: the full one under
        // the ROIs category, the filter one under a track group. Under a grid group nothing is
        // added, and the fallback at the end applies.
        QTreeWidgetItem* parentRow = item->parent();
        if (parentRow == m_itemROIs)
          AddROIMenuEntries(menu.get(), roi);
        else if (parentRow &&
                 parentRow->data(0, TreeItemRoleUserDataType).toInt() == TreeItemDataTypeTrackGroup)
          if (auto* tg = qobject_cast<TrackGroup*>(ListedObjectOf(parentRow)))
            AddROIFilterMenuEntries(menu.get(), tg, roi);
      }
      break;
    case TreeItemDataTypeSegmentation:
      if (auto* seg = qobject_cast<Segmentation*>(object))
      {
        view->SetCurrentSegmentation(seg);
        AddSegmentationMenuEntries(menu.get(), seg);
      }
      break;
    default:
      break;
    }
  }
  else if (view && item == m_itemTrackGroups)
    AddTrackGroupsCategoryMenuEntries(menu.get());
  else if (view && item == m_itemROIs)
    AddROIsCategoryMenuEntries(menu.get());
  else if (view && item == m_itemSegmentations)
    AddSegmentationsCategoryMenuEntries(menu.get());
  // Reached with nothing added for empty space, for grid group and ODF rows, and for a row whose
  // object has gone, so that the menu has at least one entry.
  if (menu->actions().isEmpty())
    menu->addAction(ShowEditorHintAction());
  return menu;
}

void OverviewTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  // Held weakly while it runs: an entry that closes the window takes the tree and its menu along.
  QPointer<QMenu> menu(CreateContextMenu(event->globalPos(), event->pos()).release());
  // The menu runs its own event loop, in which the queued slots above also run. Rows and objects
  // may disappear while it is open, so the slots of its entries look their objects up again.
  menu->exec(event->globalPos());
  // If the menu was destroyed along with the tree, the pointer is null and the delete does
  // nothing. No member may be used after exec for the same reason.
  delete menu.data();
}

// Finds the objects of the menu entry that called the slot. Both results are set in every case, to
// null if the object is gone or was not given. Success depends on the group alone, so a caller
// that needs the ROI tests it as well. It relies on sender() and so works only when called from a
// slot that a signal started.
bool OverviewTreeWidget::ActionObjects(TrackGroup*& tg, ROI*& roi) const
{
  auto* act = qobject_cast<QAction*>(sender());
  const QVariantList data = act ? act->data().toList() : QVariantList();
  TrackWindow* view = GetTrackWindow();
  tg = view && data.size() > 0 ? ListedObject(view->GetTrackGroups(), Referenced(data[0])) : nullptr;
  roi = view && data.size() > 1 ? ListedObject(view->GetROIs(), Referenced(data[1])) : nullptr;
  return tg != nullptr;
}

void OverviewTreeWidget::ToggleROIFilter()
{
  TrackGroup* tg = nullptr;
  ROI* roi = nullptr;
  // Both are needed: if either was deleted while the menu was open, the choice has no effect.
  if (ActionObjects(tg, roi) && roi)
    GetTrackWindow()->ToggleROIFilter(tg, roi);
}

void OverviewTreeWidget::AddROIFilterBall()
{
  TrackGroup* tg = nullptr;
  ROI* roi = nullptr;
  // The ROI is received because ActionObjects returns both, but it is null for this entry and is
  // not used.
  if (ActionObjects(tg, roi))
    GetTrackWindow()->AddROIFilterBall(tg);
}

void OverviewTreeWidget::AddROIFilterDisk()
{
  TrackGroup* tg = nullptr;
  ROI* roi = nullptr;
  if (ActionObjects(tg, roi))
    GetTrackWindow()->AddROIFilterDisk(tg);
}
