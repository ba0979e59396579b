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
QVariant Reference(const void* p)
{
  return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(p));
}

const void* Address(const QVariant& v)
{
  return reinterpret_cast<const void*>(quintptr(v.toULongLong()));
}

template <class T> T* Listed(const QList<T*>& list, const void* p)
{
  if (!p)
    return nullptr;
  for (T* o : list)
    if (static_cast<const void*>(o) == p)
      return o;
  return nullptr;
}

// The same for a QObject address (a sender), compared as QObject pointers.
template <class T> T* ListedObject(const QList<T*>& list, const QObject* p)
{
  if (!p)
    return nullptr;
  for (T* o : list)
    if (static_cast<const QObject*>(o) == p)
      return o;
  return nullptr;
}
} // namespace

OverviewTreeWidget::OverviewTreeWidget(QWidget* parent) : TreeWidget(parent, "OverviewWidget")
{
  const auto queued = Qt::QueuedConnection;
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    connect(window, &MainWindow::FileOpened, this, &OverviewTreeWidget::Reset);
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
    connect(view, &TrackView::TrackGroupAdded, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::TrackGroupDeleted, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::TrackGroupShown, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this,
            &OverviewTreeWidget::UpdateCurrentROI);
    connect(view, &TrackView::ROISelected, this, &OverviewTreeWidget::UpdateCurrentROI);
    connect(view, &TrackView::ROIAdded, this, &OverviewTreeWidget::AddROI, queued);
    connect(view, &TrackView::ROIDeleted, this, &OverviewTreeWidget::RemoveROI, queued);
    connect(view, &TrackView::ROIShown, this, &OverviewTreeWidget::UpdateROIVisibility, queued);
    connect(view, &TrackView::ROIAdded, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::ROIDeleted, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(view, &TrackView::ROIShown, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
    connect(this, &OverviewTreeWidget::TrackGroupTriggered, view, &TrackView::TriggerTrackGroup);
    connect(this, &OverviewTreeWidget::ROITriggered, view, &TrackView::TriggerROI);
    connect(this, &OverviewTreeWidget::SegmentationTriggered, view, &TrackView::TriggerSegmentation);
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
  m_itemTrackGroups = new TreeWidgetItem(this);
  m_itemROIs = new TreeWidgetItem(this);
  m_itemSegmentations = new TreeWidgetItem(this);
  m_itemOdf = new TreeWidgetItem(this);
  m_itemOdf->setColumn(0, tr("ODF"));
  m_itemOdf->setHidden(true);

  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  header()->setSectionHidden(1, true);
}

OverviewTreeWidget::~OverviewTreeWidget() = default;

// ---------------------------------------------------------------- Look-ups

TrackGroup* OverviewTreeWidget::ListedTrackGroup(const void* p) const
{
  TrackWindow* view = GetTrackWindow();
  return view ? Listed(view->GetTrackGroups(), p) : nullptr;
}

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

TreeWidgetItem* OverviewTreeWidget::FindChild(QTreeWidgetItem* parent, const void* object)
{
  if (!parent || !object)
    return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
  {
    QTreeWidgetItem* child = parent->child(i);
    if (Address(child->data(0, TreeItemRoleUserData)) == object)
      return TreeWidgetItem::FromItem(child);
  }
  return nullptr;
}

TreeWidgetItem* OverviewTreeWidget::AddObjectRow(QTreeWidgetItem* parent, const QString& name, int dataType,
                                                 void* object, bool bGray)
{
  auto* row = new TreeWidgetItem();
  row->setColumn(0, name);
  row->setUserData(dataType, object);
  row->setGray(bGray);
  parent->addChild(row);
  return row;
}

TreeWidgetItem* OverviewTreeWidget::AddROIRow(QTreeWidgetItem* parent, ROI* roi)
{
  TreeWidgetItem* row = AddObjectRow(parent, roi->GetName(), TreeItemDataTypeROI, roi, !roi->IsVisible());
  row->setIcon(0, roi->CreateIcon());
  return row;
}

void OverviewTreeWidget::SyncFilterChildren(QTreeWidgetItem* row, TrackGroup* tg)
{
  QList<ROI*> wanted;
  for (ROIData* data : tg->GetROIs())
    if (ROI* roi = ListedROI(data))
      if (!wanted.contains(roi))
        wanted.append(roi);
  for (int i = row->childCount() - 1; i >= 0; --i)
  {
    QTreeWidgetItem* child = row->child(i);
    const void* p = Address(child->data(0, TreeItemRoleUserData));
    const int at = int(wanted.indexOf(static_cast<ROI*>(const_cast<void*>(p))));
    if (at < 0)
      DeleteItem(child);
    else
      wanted.removeAt(at); // kept; a second child of the same ROI is then deleted
  }
  for (ROI* roi : wanted)
    AddROIRow(row, roi);
}

void OverviewTreeWidget::FillGridFilterChildren(QTreeWidgetItem* row, GridGroup* gg)
{
  for (GridFilterByROI* filter : gg->GetROIFilters())
    if (ROI* roi = ListedROI(filter->GetROI()))
      AddROIRow(row, roi);
}

void OverviewTreeWidget::RemoveUnlistedRows(QTreeWidgetItem* category)
{
  for (int i = category->childCount() - 1; i >= 0; --i)
  {
    QTreeWidgetItem* child = category->child(i);
    const void* p = Address(child->data(0, TreeItemRoleUserData));
    const bool listed = category == m_itemTrackGroups  ? ListedTrackGroup(p) != nullptr
                        : category == m_itemROIs       ? ListedROI(p) != nullptr
                        : category == m_itemGridGroups ? ListedGridGroup(p) != nullptr
                                                       : ListedSegmentation(p) != nullptr;
    if (!listed)
      DeleteItem(child);
  }
}

QList<TreeWidgetItem*> OverviewTreeWidget::RowsOfROI(ROI* roi) const
{
  QList<TreeWidgetItem*> rows;
  if (TreeWidgetItem* row = FindChild(m_itemROIs, roi))
    rows.append(row);
  for (int i = 0; i < m_itemTrackGroups->childCount(); ++i)
  {
    QTreeWidgetItem* groupRow = m_itemTrackGroups->child(i);
    TrackGroup* tg = ListedTrackGroup(Address(groupRow->data(0, TreeItemRoleUserData)));
    if (tg && tg->HasROI(roi))
      if (TreeWidgetItem* child = FindChild(groupRow, roi))
        rows.append(child);
  }
  for (int i = 0; i < m_itemGridGroups->childCount(); ++i)
  {
    QTreeWidgetItem* groupRow = m_itemGridGroups->child(i);
    GridGroup* gg = ListedGridGroup(Address(groupRow->data(0, TreeItemRoleUserData)));
    if (gg && gg->HasROI(roi))
      if (TreeWidgetItem* child = FindChild(groupRow, roi))
        rows.append(child);
  }
  return rows;
}

// ---------------------------------------------------------------- Document and counts

void OverviewTreeWidget::Reset()
{
  MainWindow* window = MainWindow::GetMainWindow(this);
  if (!window || !window->GetDocument())
  {
    for (TreeWidgetItem* category : {m_itemTrackGroups, m_itemROIs, m_itemSegmentations, m_itemGridGroups})
    {
      CloseEditor(category);
      category->clearChildren();
    }
    m_itemGridGroups->setHidden(true);
  }
  UpdateObjectCounts();
}

void OverviewTreeWidget::UpdateObjectCounts()
{
  TrackWindow* view = GetTrackWindow();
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
  for (int k = 0; k < 4; ++k)
    rows[k]->setColumn(0, labels[k].arg(shown[k]).arg(total[k] - shown[k]));
}

// ---------------------------------------------------------------- Track groups

void OverviewTreeWidget::UpdateCurrentTrackGroup(TrackGroup* tg)
{
  if (!tg)
  {
    // The view names no current group when its last one went, or when it dropped them all without a
    // signal each: the rows of groups it no longer lists go.
    RemoveUnlistedRows(m_itemTrackGroups);
    UpdateObjectCounts();
  }
  else if (FindChild(m_itemTrackGroups, tg))
    m_itemTrackGroups->setExpanded(true);
}

void OverviewTreeWidget::AddTrackGroup(TrackGroup* p)
{
  TrackGroup* tg = ListedTrackGroup(p);
  if (!tg)
    return;
  clearSelection();
  if (TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg))
  {
    row->setSelected(true);
    m_itemTrackGroups->setExpanded(true);
    return;
  }
  TreeWidgetItem* row =
      AddObjectRow(m_itemTrackGroups, tg->GetName(), TreeItemDataTypeTrackGroup, tg, !tg->IsVisible());
  row->setSelected(true);
  SyncFilterChildren(row, tg);
  row->setExpanded(true);
  m_itemTrackGroups->setExpanded(true);
}

void OverviewTreeWidget::RemoveTrackGroup(TrackGroup* tg)
{
  DeleteItem(FindChild(m_itemTrackGroups, tg));
}

void OverviewTreeWidget::UpdateTrackGroupName(TrackGroup* tg, const QString& name)
{
  if (TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg))
    row->setColumn(0, name);
}

void OverviewTreeWidget::UpdateTrackGroupVisibility(TrackGroup* tg, bool bShow)
{
  if (TreeWidgetItem* row = FindChild(m_itemTrackGroups, tg))
    row->setGray(!bShow);
}

void OverviewTreeWidget::UpdateTrackGroupROIFilter(TrackGroup* p, ROI*)
{
  // The children follow the group's filters as they are now, not the signal: a group added and
  // filtered in one burst already has its child, and a signal the view did not send is made good.
  TreeWidgetItem* row = FindChild(m_itemTrackGroups, p);
  TrackGroup* tg = ListedTrackGroup(p);
  if (!row || !tg)
    return;
  m_itemTrackGroups->setExpanded(true);
  SyncFilterChildren(row, tg);
}

// ---------------------------------------------------------------- ROIs

void OverviewTreeWidget::UpdateCurrentROI(ROI* roi)
{
  if (!roi)
  {
    RemoveUnlistedRows(m_itemROIs);
    UpdateObjectCounts();
  }
  else if (FindChild(m_itemROIs, roi))
    m_itemROIs->setExpanded(true);
}

void OverviewTreeWidget::AddROI(ROI* p)
{
  ROI* roi = ListedROI(p);
  if (!roi)
    return;
  clearSelection();
  if (TreeWidgetItem* row = FindChild(m_itemROIs, roi))
  {
    row->setSelected(true);
    m_itemROIs->setExpanded(true);
    return;
  }
  AddROIRow(m_itemROIs, roi)->setSelected(true);
  m_itemROIs->setExpanded(true);

  // A filter made with its ROI may have been announced before the ROI's row, or not at all.
  for (int i = 0; i < m_itemTrackGroups->childCount(); ++i)
  {
    QTreeWidgetItem* groupRow = m_itemTrackGroups->child(i);
    TrackGroup* tg = ListedTrackGroup(Address(groupRow->data(0, TreeItemRoleUserData)));
    if (tg && tg->HasROI(roi) && !FindChild(groupRow, roi))
      AddROIRow(groupRow, roi);
  }

  disconnect(roi, nullptr, this, nullptr);
  connect(roi, &SceneObjectData::NameChanged, this, &OverviewTreeWidget::UpdateROIName, Qt::QueuedConnection);
  connect(roi, &ROI::ColorChanged, this, &OverviewTreeWidget::UpdateROIColor, Qt::QueuedConnection);
}

void OverviewTreeWidget::RemoveROI(ROI* roi)
{
  DeleteItem(FindChild(m_itemROIs, roi));
}

void OverviewTreeWidget::UpdateROIVisibility(ROI* p, bool bShow)
{
  if (ROI* roi = ListedROI(p))
    for (TreeWidgetItem* row : RowsOfROI(roi))
      row->setGray(!bShow);
}

void OverviewTreeWidget::UpdateROIName(const QString& name)
{
  TrackWindow* view = GetTrackWindow();
  if (ROI* roi = view ? ListedObject(view->GetROIs(), sender()) : nullptr)
    for (TreeWidgetItem* row : RowsOfROI(roi))
      row->setColumn(0, name);
}

void OverviewTreeWidget::UpdateROIColor(const QColor&)
{
  TrackWindow* view = GetTrackWindow();
  ROI* roi = view ? ListedObject(view->GetROIs(), sender()) : nullptr;
  if (!roi)
    return;
  const QIcon icon = roi->CreateIcon();
  for (TreeWidgetItem* row : RowsOfROI(roi))
    row->setIcon(0, icon);
}

// ---------------------------------------------------------------- Segmentations

void OverviewTreeWidget::UpdateCurrentSegmentation(Segmentation* seg)
{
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
  clearSelection();
  if (TreeWidgetItem* row = FindChild(m_itemSegmentations, seg))
  {
    row->setSelected(true);
    m_itemSegmentations->setExpanded(true);
    return;
  }
  AddObjectRow(m_itemSegmentations, seg->GetName(), TreeItemDataTypeSegmentation, seg, !seg->IsVisible())
      ->setSelected(true);
  m_itemSegmentations->setExpanded(true);

  disconnect(seg, nullptr, this, nullptr);
  const auto queued = Qt::QueuedConnection;
  connect(seg, &SceneObjectData::NameChanged, this, &OverviewTreeWidget::UpdateSegmentationName, queued);
  connect(seg, &SceneObjectData::VisibilityChanged, this, &OverviewTreeWidget::UpdateSegmentationVisibility,
          queued);
  connect(seg, &SceneObjectData::VisibilityChanged, this, &OverviewTreeWidget::UpdateObjectCounts, queued);
}

void OverviewTreeWidget::RemoveSegmentation(Segmentation* seg)
{
  DeleteItem(FindChild(m_itemSegmentations, seg));
}

void OverviewTreeWidget::UpdateSegmentationName(const QString& name)
{
  TrackWindow* view = GetTrackWindow();
  Segmentation* seg = view ? ListedObject(view->GetSegmentations(), sender()) : nullptr;
  if (TreeWidgetItem* row = FindChild(m_itemSegmentations, seg))
    row->setColumn(0, name);
}

void OverviewTreeWidget::UpdateSegmentationVisibility(int nVisibility)
{
  TrackWindow* view = GetTrackWindow();
  Segmentation* seg = view ? ListedObject(view->GetSegmentations(), sender()) : nullptr;
  if (TreeWidgetItem* row = FindChild(m_itemSegmentations, seg))
    row->setGray(nVisibility == 0);
}

// ---------------------------------------------------------------- Grid groups

void OverviewTreeWidget::AddGridGroup(GridGroup* p)
{
  GridGroup* gg = ListedGridGroup(p);
  if (!gg)
    return;
  clearSelection();
  m_itemGridGroups->setHidden(false);
  if (TreeWidgetItem* row = FindChild(m_itemGridGroups, gg))
  {
    row->setSelected(true);
    m_itemGridGroups->setExpanded(true);
    return;
  }
  TreeWidgetItem* row =
      AddObjectRow(m_itemGridGroups, gg->GetName(), TreeItemDataTypeGridGroup, gg, !gg->IsVisible());
  row->setSelected(true);
  FillGridFilterChildren(row, gg);
  row->setExpanded(true);
  m_itemGridGroups->setExpanded(true);

  disconnect(gg, nullptr, this, nullptr);
  connect(gg, &SceneObjectData::NameChanged, this, &OverviewTreeWidget::OnGridGroupChanged);
  connect(gg, &SceneObjectData::VisibilityChanged, this, &OverviewTreeWidget::OnGridGroupChanged);
  connect(gg, &GridGroup::FilterAdded, this, &OverviewTreeWidget::OnGridGroupChanged);
  connect(gg, &GridGroup::FilterRemoved, this, &OverviewTreeWidget::OnGridGroupChanged);
}

void OverviewTreeWidget::RemoveGridGroup(GridGroup* gg)
{
  // The last group's row goes; the category stays shown.
  DeleteItem(FindChild(m_itemGridGroups, gg));
}

void OverviewTreeWidget::OnGridGroupChanged()
{
  UpdateObjectCounts();
  TrackWindow* view = GetTrackWindow();
  GridGroup* gg = view ? ListedObject(view->GetGridGroups(), sender()) : nullptr;
  if (!gg)
    return;
  for (int i = 0; i < m_itemGridGroups->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemGridGroups->child(i));
    if (!row || Address(row->data(0, TreeItemRoleUserData)) != gg)
      continue;
    row->setColumn(0, gg->GetName());
    row->setGray(!gg->IsVisible());
    CloseEditor(row);
    row->clearChildren();
    FillGridFilterChildren(row, gg);
    row->setExpanded(true);
  }
}

// ---------------------------------------------------------------- ODF

void OverviewTreeWidget::OnOdfObjectAvailable(OdfObject*)
{
  CloseEditor(m_itemOdf);
  m_itemOdf->clearChildren();
  m_itemOdf->setHidden(false);
  auto* row = new TreeWidgetItem(m_itemOdf);
  row->setEditor(0, EditorTypeComboBox, {{"ItemText", QStringList{"X", "Y", "Z"}}});
  row->setColumn(0, "Y", 1);
  row->setColumn(1, "1");
}

// ---------------------------------------------------------------- Clicks

void OverviewTreeWidget::SelectCurrentObject()
{
  TrackWindow* view = GetTrackWindow();
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (!view || selected.isEmpty())
    return;
  const QTreeWidgetItem* item = selected.first();
  const void* p = Address(item->data(0, TreeItemRoleUserData));
  switch (item->data(0, TreeItemRoleUserDataType).isValid() ? item->data(0, TreeItemRoleUserDataType).toInt()
                                                            : -1)
  {
  case TreeItemDataTypeTrackGroup:
    if (TrackGroup* tg = ListedTrackGroup(p))
      view->SetCurrentTrackGroup(tg);
    break;
  case TreeItemDataTypeROI:
    if (ROI* roi = ListedROI(p))
      view->SetCurrentROI(roi);
    break;
  case TreeItemDataTypeSegmentation:
    if (Segmentation* seg = ListedSegmentation(p))
      view->SetCurrentSegmentation(seg);
    break;
  case TreeItemDataTypeGridGroup:
    if (GridGroup* gg = ListedGridGroup(p))
      view->SetCurrentGridGroup(gg);
    break;
  default:
    break;
  }
}

void OverviewTreeWidget::TriggerClickedItem(QTreeWidgetItem* item)
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !item || !item->data(0, TreeItemRoleUserDataType).isValid())
    return;
  const void* p = Address(item->data(0, TreeItemRoleUserData));
  switch (item->data(0, TreeItemRoleUserDataType).toInt())
  {
  case TreeItemDataTypeTrackGroup:
    if (TrackGroup* tg = ListedTrackGroup(p))
      emit TrackGroupTriggered(tg);
    break;
  case TreeItemDataTypeROI:
    if (ROI* roi = ListedROI(p))
    {
      view->SetCurrentROI(roi);
      emit ROITriggered(roi);
    }
    break;
  case TreeItemDataTypeSegmentation:
    if (Segmentation* seg = ListedSegmentation(p))
      emit SegmentationTriggered(seg);
    break;
  case TreeItemDataTypeGridGroup:
    if (GridGroup* gg = ListedGridGroup(p))
      emit GridGroupTriggered(gg);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------- Context menu

namespace
{
// A name as a menu text: an ampersand in it is shown, not taken for a mnemonic.
QString MenuText(const QString& name)
{
  QString text = name;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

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
  if (!view->GetROIs().isEmpty())
  {
    QMenu* toggle = menu->addMenu(tr("Toggle Existing ROI"));
    for (ROI* roi : view->GetROIs())
    {
      QAction* act = toggle->addAction(roi->CreateIcon(), MenuText(roi->GetName()));
      act->setCheckable(true);
      act->setData(QVariantList{Reference(tg), Reference(roi)});
      // Checked before the connection: building the menu toggles nothing.
      act->setChecked(tg->HasROI(roi));
      connect(act, &QAction::toggled, this, &OverviewTreeWidget::ToggleROIFilter);
    }
  }
  QAction* ball = menu->addAction(tr("Add New ROI Sphere"));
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
  if (view->IsROIFree(roi, nullptr))
    menu->addAction(view->m_actDeleteROI);
  menu->addAction(view->m_actDuplicateROI);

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

std::unique_ptr<QMenu> OverviewTreeWidget::CreateContextMenu(const QPoint&, const QPoint& pos)
{
  auto menu = std::make_unique<QMenu>(this);
  TrackWindow* view = GetTrackWindow();
  QTreeWidgetItem* item = itemAt(pos);
  if (view && item && item->data(0, TreeItemRoleUserDataType).isValid())
  {
    const void* p = Address(item->data(0, TreeItemRoleUserData));
    switch (item->data(0, TreeItemRoleUserDataType).toInt())
    {
    case TreeItemDataTypeTrackGroup:
      if (TrackGroup* tg = ListedTrackGroup(p))
      {
        view->SetCurrentTrackGroup(tg);
        AddTrackGroupMenuEntries(menu.get(), tg);
      }
      break;
    case TreeItemDataTypeROI:
      if (ROI* roi = ListedROI(p))
      {
        view->SetCurrentROI(roi);
        QTreeWidgetItem* parentRow = item->parent();
        if (parentRow == m_itemROIs)
          AddROIMenuEntries(menu.get(), roi);
        else if (parentRow &&
                 parentRow->data(0, TreeItemRoleUserDataType).toInt() == TreeItemDataTypeTrackGroup)
          if (TrackGroup* tg = ListedTrackGroup(Address(parentRow->data(0, TreeItemRoleUserData))))
            AddROIFilterMenuEntries(menu.get(), tg, roi);
      }
      break;
    case TreeItemDataTypeSegmentation:
      if (Segmentation* seg = ListedSegmentation(p))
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
  if (menu->actions().isEmpty())
    menu->addAction(ShowEditorHintAction());
  return menu;
}

void OverviewTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  // Held weakly while it runs: an entry that closes the window takes the tree and its menu along.
  QPointer<QMenu> menu(CreateContextMenu(event->globalPos(), event->pos()).release());
  menu->exec(event->globalPos());
  delete menu.data();
}

bool OverviewTreeWidget::ActionObjects(TrackGroup*& tg, ROI*& roi) const
{
  auto* act = qobject_cast<QAction*>(sender());
  const QVariantList data = act ? act->data().toList() : QVariantList();
  tg = data.size() > 0 ? ListedTrackGroup(Address(data[0])) : nullptr;
  roi = data.size() > 1 ? ListedROI(Address(data[1])) : nullptr;
  return tg != nullptr;
}

void OverviewTreeWidget::ToggleROIFilter()
{
  TrackGroup* tg = nullptr;
  ROI* roi = nullptr;
  if (ActionObjects(tg, roi) && roi)
    GetTrackWindow()->ToggleROIFilter(tg, roi);
}

void OverviewTreeWidget::AddROIFilterBall()
{
  TrackGroup* tg = nullptr;
  ROI* roi = nullptr;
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
