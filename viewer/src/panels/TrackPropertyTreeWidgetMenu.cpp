// The context menu and the statistics rows of the track panel.

#include "TrackPropertyTreeWidget.h"

#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QPointer>

namespace
{
// The address is stored as an integer, so the variant only identifies the object and never reads
// or owns it.
QVariant Reference(const void* p)
{
  return QVariant::fromValue<qulonglong>(quintptr(p));
}

// An entry names its object by address; with a guard (the object, or its owner) it names nothing once
// the guard is gone, so a later object made at that address is never taken for it.
QAction* AddEntry(QMenu* menu, const QString& text, const void* p = nullptr, QObject* guard = nullptr)
{
  // The data takes one of three forms: a list of address and QPointer when both p and guard are
  // given, the bare address when guard is null, and nothing when p is null. Code that reads an
  // entry has to tell these apart.
  QAction* action = menu->addAction(text);
  if (p && guard)
    action->setData(QVariantList{Reference(p), QVariant::fromValue(QPointer<QObject>(guard))});
  else if (p)
    action->setData(Reference(p));
  return action;
}

// A statistics row under "Mean Value": name in column 0, text in column 1, selectable.
QTreeWidgetItem* AddMeanRow(QTreeWidgetItem* parent)
{
  auto* row = new TreeWidgetItem(parent);
  row->setEditor(1, EditorTypeSelectableText);
  return row;
}
} // namespace

// CreateContextMenu returns null without a current group or window, and then no menu opens. exec()
// returns only once the menu is closed, so the actions live through their slots and are deleted
// with the menu when the unique_ptr leaves scope.
void TrackPropertyTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  if (std::unique_ptr<QMenu> menu = CreateContextMenu(event->pos()))
    menu->exec(event->globalPos());
}

// The result includes tg itself, and is empty when tg or the window is null. If B reads A and C
// reads B, readers holds A -> {B} and B -> {C}, so the walk from A gives {A, B, C}.
QSet<const TrackGroupData*> TrackPropertyTreeWidget::GroupsReaching(const TrackGroup* tg) const
{
  // Who reads whom, turned round once; then every group that reaches tg along it.
  QSet<const TrackGroupData*> reached;
  TrackWindow* view = GetTrackWindow();
  if (!view || !tg)
    return reached;
  QHash<const TrackGroupData*, QList<const TrackGroupData*>> readers;
  for (const TrackGroup* g : view->GetTrackGroups())
    for (const TrackGroupData* source : g->GetSourceGroups())
      readers[source].append(g);
  QList<const TrackGroupData*> pending{tg};
  reached.insert(tg);
  while (!pending.isEmpty())
  {
    // value() gives an empty list for a group nobody reads and, unlike operator[], adds no key to
    // the hash.
    const TrackGroupData* g = pending.takeLast();
    for (const TrackGroupData* reader : readers.value(g))
      if (!reached.contains(reader))
      {
        // Marking a group before it is queued means it is queued at most once, so the loop ends
        // even if the groups already form a cycle.
        reached.insert(reader);
        pending.append(reader);
      }
  }
  return reached;
}

// Picks the entries by the row under pos: a known heading is matched by its pointer, a filter row
// by its parent. The caller owns the returned menu; submenus and actions belong to it and go with
// it.
std::unique_ptr<QMenu> TrackPropertyTreeWidget::CreateContextMenu(const QPoint& pos)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  if (!tg || !view)
    return nullptr;
  using T = TrackPropertyTreeWidget;
  // A click on empty space has no item, so each branch tests row before using it and such a click
  // ends at the hint entry below.
  TreeWidgetItem* row = TreeWidgetItem::FromItem(itemAt(pos));
  auto menu = std::make_unique<QMenu>(this);
  QMenu* m = menu.get();

  if (row && row == m_itemSliceFilters)
  {
    connect(AddEntry(m, tr("Add X Slice Filter")), &QAction::triggered, this, &T::AddSliceFilterX);
    connect(AddEntry(m, tr("Add Y Slice Filter")), &QAction::triggered, this, &T::AddSliceFilterY);
    connect(AddEntry(m, tr("Add Z Slice Filter")), &QAction::triggered, this, &T::AddSliceFilterZ);
  }
  else if (row && row->parent() == m_itemSliceFilters && row->userDataType(0) == TreeItemDataTypeSliceFilter)
  {
    // The guard is the group rather than the filter: once the group is gone, the entry no longer
    // names the filter.
    connect(AddEntry(m, tr("Delete"), row->userData(0), tg), &QAction::triggered, this, &T::DeleteSliceFilter);
  }
  else if (row && row == m_itemROIFilters)
  {
    if (!view->GetROIs().isEmpty())
    {
      QMenu* sub = m->addMenu(tr("Toggle Existing ROI"));
      for (ROI* roi : view->GetROIs())
      {
        QAction* action = AddEntry(sub, roi->GetName(), roi, roi);
        action->setIcon(roi->CreateIcon());
        action->setCheckable(true);
        // The check mark is set before toggled is connected; the other way round, building the
        // menu would itself run ToggleROIFilter for a ROI that is already a filter.
        action->setChecked(HasROIFilter(roi));
        connect(action, &QAction::toggled, this, &T::ToggleROIFilter);
      }
      m->addSeparator();
    }
    connect(AddEntry(m, tr("Add New ROI Sphere")), &QAction::triggered, this, &T::AddROIFilterBall);
    connect(AddEntry(m, tr("Add New ROI Disk")), &QAction::triggered, this, &T::AddROIFilterDisk);
  }
  else if (row && row == m_itemCutters)
  {
    // Only spheres and disks can be toggled as cutters. They are collected first so that the
    // submenu is left out when there are none.
    QList<ROI*> candidates;
    for (ROI* roi : view->GetROIs())
      if (roi->GetType() == ROITypeSphere || roi->GetType() == ROITypeDisk)
        candidates.append(roi);
    if (!candidates.isEmpty())
    {
      QMenu* sub = m->addMenu(tr("Toggle Existing Disk"));
      for (ROI* roi : candidates)
      {
        QAction* action = AddEntry(sub, roi->GetName(), roi, roi);
        action->setIcon(roi->CreateIcon());
        action->setCheckable(true);
        action->setChecked(HasCutFilter(roi));
        connect(action, &QAction::toggled, this, &T::ToggleCutFilter);
      }
      m->addSeparator();
    }
    connect(AddEntry(m, tr("Add New ROI Disk")), &QAction::triggered, this, &T::AddCutDiskFilter);
    connect(AddEntry(m, tr("Add New ROI Sphere")), &QAction::triggered, this, &T::AddCutBallFilter);
  }
  else if (row && row == m_itemTrackGroupFilters)
  {
    if (!view->GetTrackGroups().isEmpty())
    {
      QMenu* sub = m->addMenu(tr("Toggle Existing TrackGroup"));
      // A group that reads the current one at any depth would close a cycle: it is not offered.
      const QSet<const TrackGroupData*> reaching = GroupsReaching(tg);
      for (TrackGroup* g : view->GetTrackGroups())
      {
        // The set holds the current group too, so a group is never offered as its own filter. If B
        // reads A, the menu of A leaves out B, while the menu of B may still list A.
        if (reaching.contains(g))
          continue;
        QAction* action = AddEntry(sub, g->GetName(), g, g);
        action->setCheckable(true);
        action->setChecked(tg->HasTrackGroupFilter(g));
        connect(action, &QAction::toggled, this, &T::ToggleTrackGroupFilter);
      }
      m->addSeparator();
    }
  }
  else if (row && row->parent() == m_itemROIFilters)
  {
    // The ROI found for the row is its own guard. If ListedROI gives null, AddEntry stores the
    // bare address.
    connect(AddEntry(m, tr("Remove"), row->userData(0), ListedROI(row->userData(0))), &QAction::triggered, this,
            &T::RemoveROIFilter);
  }

  // Reached with no actions when the row has no branch of its own, or its branch had nothing to
  // offer.
  if (m->actions().isEmpty())
    m->addAction(ShowEditorHintAction());
  return menu;
}

// ---------------------------------------------------------------- Statistics

void TrackPropertyTreeWidget::UpdateStats(TrackGroup* tg)
{
  // Figures of a group that is not current are dropped, since the panel shows one group at a time.
  if (!IsCurrent(tg))
    return;
  // The order must match the child rows of m_itemStats: shown tracks, voxels, volume. A volume of
  // 3000 is shown as "3 ml".
  const QString texts[3] = {QString::number(qlonglong(tg->m_nNumberOfShownTracks)),
                            QString::number(qlonglong(tg->m_nNumberOfVoxels)),
                            QString("%1 ml").arg(tg->m_dVolume / 1000)};
  for (int i = 0; i < 3 && i < m_itemStats->childCount(); ++i)
    m_itemStats->child(i)->setText(1, texts[i]);
  UpdateMeanValue(tg);
}

void TrackPropertyTreeWidget::ResetMeanValue()
{
  ResetMeanValue(nullptr);
}

// Names the mean rows in the order Length, per-track properties, scalars, then fills in the
// numbers. UpdateMeanValue matches by position alone, so this order has to be that of
// m_vecStatsMean. A null tg stands for the current group.
void TrackPropertyTreeWidget::ResetMeanValue(TrackGroup* tg)
{
  TrackDoc* doc = GetDocument();
  if (!doc || !m_pCurrentTrackGroup)
    return;
  QStringList names;
  names << tr("Length");
  for (int i = 0; i < doc->GetNumberOfProperties(); ++i)
  {
    const char* name = doc->m_header.property_names[i];
    // The name sits in a fixed-size field; qstrnlen stops at its end when the name fills it with
    // no terminating zero.
    names << QString::fromLatin1(name, int(qstrnlen(name, sizeof(doc->m_header.property_names[i]))));
  }
  names << doc->GetScalarList();
  for (int j = 0; j < names.size(); ++j)
  {
    QTreeWidgetItem* row =
        j < m_itemMeanValue->childCount() ? m_itemMeanValue->child(j) : AddMeanRow(m_itemMeanValue);
    // A row may have been hidden by an earlier call that had fewer names.
    row->setHidden(false);
    row->setText(0, names[j]);
  }
  // Surplus rows are hidden and kept for reuse: going from five names to three hides rows 3 and 4.
  for (int j = int(names.size()); j < m_itemMeanValue->childCount(); ++j)
    m_itemMeanValue->child(j)->setHidden(true);
  UpdateMeanValue(tg ? tg : m_pCurrentTrackGroup.data());
}

void TrackPropertyTreeWidget::UpdateMeanValue()
{
  UpdateMeanValue(nullptr);
}

// Writes only column 1 and leaves the names to ResetMeanValue. A non-null tg is used as given,
// without a check that it is current; UpdateStats makes that check before calling.
void TrackPropertyTreeWidget::UpdateMeanValue(TrackGroup* tg)
{
  if (!m_pCurrentTrackGroup || !GetDocument())
    return;
  if (!tg)
    tg = m_pCurrentTrackGroup;
  const std::vector<double>& means = tg->m_vecStatsMean;
  const std::vector<double>& sds = tg->m_vecStatsSD;
  for (size_t j = 0; j < means.size(); ++j)
  {
    // Always a point as the decimal mark, whatever the locale.
    QString text = QString::asprintf("%.2f +/- %.2f", means[j], j < sds.size() ? sds[j] : 0.0);
    // Row 0 is Length, the one row given a unit here: a mean of 42.5 with a deviation of 3.257
    // reads "42.50 +/- 3.26 mm".
    if (j == 0)
      text += " mm";
    QTreeWidgetItem* row =
        int(j) < m_itemMeanValue->childCount() ? m_itemMeanValue->child(int(j)) : AddMeanRow(m_itemMeanValue);
    row->setText(1, text);
  }
}
