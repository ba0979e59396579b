// The threshold rows of the track panel: length, weight, per-track and local properties, skip, file IDs.

#include "TrackPropertyTreeWidget.h"

#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QSignalBlocker>

#include <algorithm>

namespace
{
// The form in which the editors' "Range" option is given: a list of exactly two values, low first.
QVariantList Range(double low, double high)
{
  return QVariantList() << low << high;
}

// Gives -1 for a null or top-level item. The threshold slots use the result as an index into a
// low/high pair, so they first reject anything but 0 and 1. The cast is there because indexOfChild
// takes a non-const pointer.
int ChildIndex(const QTreeWidgetItem* item)
{
  return item && item->parent() ? item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item)) : -1;
}

// Low (child 0) and high (child 1) of a threshold row: text and value, signals blocked.
void WritePair(QTreeWidgetItem* row, double low, double high, const QString& suffix = QString())
{
  const double values[2] = {low, high};
  for (int i = 0; i < 2 && i < row->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(row->child(i)))
    {
      // Edits of these children are wired to the threshold slots; without the block, a value shown
      // here could come back as if the user had entered it.
      const QSignalBlocker block(child);
      // The text may be rounded while the value is passed in full: 12.3456789 is shown as
      // "12.3457".
      child->setColumn(1, QString("%1").arg(values[i]) + suffix, values[i]);
    }
}

// i must be below the document's property count. The length is bounded by the field, as a name
// that fills it has no terminating zero.
QString PropertyName(const TrackDoc* doc, int i)
{
  const char* name = doc->m_header.property_names[i];
  return QString::fromLatin1(name, int(qstrnlen(name, sizeof(doc->m_header.property_names[i]))));
}

TrackFilterByLength* LengthFilter(TrackGroup* tg)
{
  // The cast relies on the type tag matching the class. Null stays null, and callers take that to
  // mean the group has no length filter.
  return static_cast<TrackFilterByLength*>(tg->GetFirstTrackFilterByType(TrackFilterTypeLength));
}

// The unit the group's length range is held in: the view's, unless a brief set the other one. The row,
// its editors and an edit all keep to it, so that both ends are always in one unit.
int LengthUnitOf(TrackGroup* tg, const TrackWindow* view)
{
  if (const TrackFilterByLength* filter = LengthFilter(tg))
    return filter->m_bInMillimeters ? TrackView::LengthUnitMillimeter : TrackView::LengthUnitVoxel;
  return view->GetLengthUnit();
}

// The editors reach past the longest track to the group's own ends: a new group's High is the longest
// + 1, and a brief may set either end higher; an editor that ends below a cell's value would open at
// another one, and Enter would write it.
QVariantMap LengthEditorOptions(const TrackDoc* doc, int unit, TrackGroup* tg, const TrackWindow* view)
{
  const bool mm = unit == TrackView::LengthUnitMillimeter;
  double upper = double(mm ? doc->m_fMaxLength : doc->m_fMaxLengthInVoxel) + 1;
  // The group's ends count only when they are held in the requested unit; a number of voxels says
  // nothing about a range in millimetres.
  if (tg && LengthUnitOf(tg, view) == unit)
  {
    double pair[2] = {0, 0};
    tg->GetLengthThreshold(pair);
    // With a longest track of 120.5 the range ends at 121.5; a group High of 150 moves the end to
    // 150.
    upper = std::max({upper, pair[0], pair[1]});
  }
  QVariantMap options;
  options["Range"] = Range(0, upper);
  // In millimetres a step is the shortest voxel edge, so voxels of 2 x 2 x 3 mm give 2; in voxels
  // it is 1.
  options["SingleStep"] =
      mm ? double(std::min({doc->m_fVoxelSize[0], doc->m_fVoxelSize[1], doc->m_fVoxelSize[2]})) : 1.0;
  options["Decimals"] = 2;
  options["Suffix"] = mm ? QString(" mm") : QString();
  return options;
}

// Options that differ in more than their range belong to another unit.
bool SameUnit(QVariantMap a, QVariantMap b)
{
  // The maps are taken by value, so removing the range leaves the caller's options whole. The
  // suffix is what reliably tells the units apart: with 1 mm voxels even the step is the same in
  // both.
  a.remove("Range");
  b.remove("Range");
  return a == b;
}

// Changes only what the next editor opens with; the text and value of the cells are written by
// WritePair.
void SetLengthEditors(QTreeWidgetItem* row, const QVariantMap& options)
{
  for (int i = 0; i < 2 && i < row->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(row->child(i)))
    {
      const QSignalBlocker block(child);
      child->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
    }
}
} // namespace

// Can be called again when the document changes: rows are made only when short, then renamed,
// shown or hidden. The position of a row in m_listPropertyItems is its property index, which
// SetPropertyThreshold relies on.
void TrackPropertyTreeWidget::InitializePropertyItems()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  const int n = doc->GetNumberOfProperties();
  for (int i = 0; i < n; ++i)
  {
    if (i >= m_listPropertyItems.size())
    {
      auto* row = new TreeWidgetItem();
      // Property rows start at top-level position 3, so with two present the next goes to 5. Local
      // rows already in the tree move down.
      insertTopLevelItem(int(m_listPropertyItems.size()) + 3, row);
      // The ranges are stored as low/high pairs: property 2 uses entries 4 and 5. If the pair is
      // incomplete, both ends are 0.
      const double low =
          size_t(2 * i + 1) < doc->m_vecPropertyRanges.size() ? doc->m_vecPropertyRanges[2 * i] : 0;
      const double high =
          size_t(2 * i + 1) < doc->m_vecPropertyRanges.size() ? doc->m_vecPropertyRanges[2 * i + 1] : 0;
      QVariantMap options;
      options["Range"] = Range(low, high);
      // The slider crosses the range in a hundred steps: 20 to 70 gives a step of 0.5.
      options["SingleStep"] = (high - low) / 100;
      options["Suffix"] = QString();
      for (const QString& text : {tr("Low"), tr("High")})
      {
        auto* child = new TreeWidgetItem(row);
        child->setText(0, text);
        child->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
        connect(child, qOverload<double>(&TreeWidgetItem::valueChanged), this,
                &TrackPropertyTreeWidget::SetPropertyThreshold);
      }
      m_listPropertyItems.append(row);
    }
    TreeWidgetItem* row = m_listPropertyItems[i];
    row->setText(0, PropertyName(doc, i));
    row->setHidden(false);
    row->setExpanded(isExpanded(QString("Property%1").arg(i)));
  }
  // Surplus rows are hidden, not removed, so that list positions keep matching property indices.
  for (int i = n; i < m_listPropertyItems.size(); ++i)
    m_listPropertyItems[i]->setHidden(true);

  // A fixed pool of five rows, made on the first call and placed after the property rows: with
  // four of those, the first local row goes to position 7. They get no range yet, as it depends on
  // the property a row is later bound to.
  while (m_listLocalPropertyItems.size() < 5)
  {
    auto* row = new TreeWidgetItem();
    insertTopLevelItem(int(m_listPropertyItems.size() + m_listLocalPropertyItems.size()) + 3, row);
    for (const QString& text : {tr("Low"), tr("High")})
    {
      auto* child = new TreeWidgetItem(row);
      child->setText(0, text);
      child->setEditor(1, EditorTypeDoubleSpinBoxSlider);
      connect(child, qOverload<double>(&TreeWidgetItem::valueChanged), this,
              &TrackPropertyTreeWidget::SetLocalPropertyThreshold);
    }
    m_listLocalPropertyItems.append(row);
  }
  for (TreeWidgetItem* row : m_listLocalPropertyItems)
  {
    // An empty name marks a row as free. Clearing it here lets UpdateLocalPropertyThreshold bind
    // the row again.
    row->setText(0, QString());
    row->setHidden(true);
  }
}

void TrackPropertyTreeWidget::UpdateLengthUnit(int unit)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  // An open editor still works with the old unit's range and suffix, so it is closed before the
  // options are replaced.
  CloseEditor(m_itemLength);
  SetLengthEditors(m_itemLength, LengthEditorOptions(doc, unit, m_pCurrentTrackGroup, GetTrackWindow()));
}

// Brings the whole length row in line with the group: editor options, the summary in column 1, the
// two ends and the On/Off child. The low child's options stand for both ends, because
// SetLengthEditors gives both the same map.
void TrackPropertyTreeWidget::UpdateLengthThreshold(TrackGroup* tg, double low, double high)
{
  TrackWindow* view = GetTrackWindow();
  if (!IsCurrent(tg) || !view)
    return;
  const int unit = LengthUnitOf(tg, view);
  // The editors open in the unit the row shows; a change of unit closes them. A new range only reaches
  // the next editor: the one open may be the edit that moved it.
  const TreeWidgetItem* lowItem = TreeWidgetItem::FromItem(m_itemLength->child(0));
  if (const TrackDoc* doc = GetDocument(); doc && lowItem)
  {
    const QVariantMap options = LengthEditorOptions(doc, unit, tg, view);
    // Three cases: another unit closes the editor and replaces the options, a changed range only
    // replaces them, and equal options are left alone.
    if (!SameUnit(lowItem->editorData(1), options))
      UpdateLengthUnit(unit);
    else if (lowItem->editorData(1) != options)
      SetLengthEditors(m_itemLength, options);
  }
  const QString suffix = unit == TrackView::LengthUnitMillimeter ? QString(" mm") : QString();
  // The suffix is used twice: 20 and 80.5 in millimetres read "[20 mm,  80.5 mm]", in voxels "[20,
  // 80.5]".
  m_itemLength->setText(1, QString("[%1%3,  %2%3]").arg(low).arg(high).arg(suffix));
  WritePair(m_itemLength, low, high, suffix);
  TrackFilterByLength* filter = LengthFilter(tg);
  if (m_itemLength->childCount() > 2 && filter)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(m_itemLength->child(2)))
    {
      const QSignalBlocker block(child);
      child->setColumn(1, filter->m_bWithoutLongSegments ? "On" : "Off",
                       filter->m_bWithoutLongSegments ? 1 : 0);
    }
}

// Runs on an edit of the low or high child. The other end is read back from the group, so a High
// of 60 entered on 20 to 80 submits 20 to 60. The pair goes out in the unit LengthUnitOf reports,
// which is the one the row shows.
void TrackPropertyTreeWidget::SetLengthThreshold(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  if (!tg || !view || !item || item->parent() != m_itemLength)
    return;
  const int at = ChildIndex(item);
  if (at < 0 || at > 1)
    return;
  double pair[2] = {0, 0};
  tg->GetLengthThreshold(pair);
  pair[at] = value;
  view->SetTrackGroupLengthThresholdInUnit(pair[0], pair[1], LengthUnitOf(tg, view), tg);
}

void TrackPropertyTreeWidget::SetLengthIgnoreLongSegment(int n)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  if (!tg || !view)
    return;
  double pair[2] = {0, 0};
  tg->GetLengthThreshold(pair);
  if (TrackFilterByLength* filter = LengthFilter(tg))
  {
    // The range submitted below is the same as before, so the filter is marked changed here along
    // with its new flag.
    filter->m_bChanged = true;
    filter->m_bWithoutLongSegments = n > 0;
  }
  view->SetTrackGroupLengthThresholdInUnit(pair[0], pair[1], LengthUnitOf(tg, view), tg);
}

// Unlike the length and property rows, this one gets no summary in column 1; only its two children
// are written.
void TrackPropertyTreeWidget::UpdateCurvatureThreshold(TrackGroup* tg, double low, double high)
{
  if (IsCurrent(tg))
    WritePair(m_itemWeight, low, high);
}

void TrackPropertyTreeWidget::SetCurvatureThreshold(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  if (!tg || !view || !item || item->parent() != m_itemWeight)
    return;
  const int at = ChildIndex(item);
  if (at < 0 || at > 1)
    return;
  // Starts from the group's present window, so that only the edited end moves.
  double pair[2] = {tg->m_dWeightThreshold[0], tg->m_dWeightThreshold[1]};
  pair[at] = value;
  tg->SetWeightThreshold(pair);
  // The window changes what is drawn, not which tracks pass the filters: without the rebuild mark the
  // forced update would find nothing to do.
  tg->m_bNeedRebuild = true;
  view->MayUpdate(true);
}

// The index is checked against the rows that exist, since a threshold may arrive for a property
// that has no row.
void TrackPropertyTreeWidget::UpdatePropertyThreshold(TrackGroup* tg, double low, double high, int index)
{
  if (!IsCurrent(tg) || index < 0 || index >= m_listPropertyItems.size())
    return;
  TreeWidgetItem* row = m_listPropertyItems[index];
  row->setText(1, QString("[%1, %2]").arg(low).arg(high));
  WritePair(row, low, high);
}

// Finds the property from the position of the edited child's parent in m_listPropertyItems, and
// the end from the child's place under it. A child of some other row gives index -1 and is
// ignored.
void TrackPropertyTreeWidget::SetPropertyThreshold(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  TrackDoc* doc = GetDocument();
  if (!tg || !view || !doc || !item)
    return;
  const int index = int(m_listPropertyItems.indexOf(TreeWidgetItem::FromItem(item->parent())));
  const int at = ChildIndex(item);
  if (index < 0 || at < 0 || at > 1)
    return;
  double pair[2] = {0, 0};
  if (!tg->GetPropertyThreshold(index, pair))
  {
    // Without a filter the other bound is the end of the property's range: one side narrows.
    if (size_t(2 * index + 1) < doc->m_vecPropertyRanges.size())
    {
      // For a property ranging from 0 to 10 without a filter, a Low of 3 gives 3 to 10. Left at
      // zero, the High end would cut off everything above 0.
      pair[0] = doc->m_vecPropertyRanges[2 * index];
      pair[1] = doc->m_vecPropertyRanges[2 * index + 1];
    }
  }
  pair[at] = value;
  view->SetTrackGroupPropertyThreshold(pair[0], pair[1], index, tg);
}

// Shows a local property's threshold in one of the pooled rows. Nothing happens if the name is
// empty or the group has no threshold for it.
void TrackPropertyTreeWidget::UpdateLocalPropertyThreshold(TrackGroup* tg, const QString& name)
{
  double pair[2] = {0, 0};
  if (!IsCurrent(tg) || name.isEmpty() || !tg->GetLocalPropertyThreshold(name, pair))
    return;
  TreeWidgetItem* bound = nullptr;
  for (TreeWidgetItem* row : m_listLocalPropertyItems)
    if (row->text(0) == name)
    {
      bound = row;
      break;
    }
  // A free row is taken only after all rows were searched for the name, so a property never fills
  // two rows. With all five rows bound to other names, the call ends without showing this one.
  if (!bound)
    for (TreeWidgetItem* row : m_listLocalPropertyItems)
      if (row->text(0).isEmpty())
      {
        bound = row;
        bound->setText(0, name);
        break;
      }
  if (!bound)
    return;
  bound->setText(1, QString("[%1, %2]").arg(pair[0]).arg(pair[1]));
  double range[2] = {0, 0};
  // Range and step are set on each update, because a row may have served another property before.
  tg->GetLocalPropertyRange(name, range);
  QVariantMap options;
  options["Range"] = Range(range[0], range[1]);
  options["SingleStep"] = (range[1] - range[0]) / 100;
  for (int i = 0; i < 2 && i < bound->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(bound->child(i)))
    {
      const QSignalBlocker block(child);
      child->setColumn(1, QString("%1").arg(pair[i]), pair[i]);
      child->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
    }
  bound->setHidden(false);
}

// The property is known by the name in the row's column 0, not by position, as rows are bound in
// the order thresholds arrive. A free row has no name, so an edit there is ignored.
void TrackPropertyTreeWidget::SetLocalPropertyThreshold(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TreeWidgetItem* item = SenderItem();
  if (!tg || !item)
    return;
  TreeWidgetItem* row = TreeWidgetItem::FromItem(item->parent());
  const int at = ChildIndex(item);
  if (!row || !m_listLocalPropertyItems.contains(row) || at < 0 || at > 1)
    return;
  const QString name = row->text(0);
  double pair[2] = {0, 0};
  if (name.isEmpty() || !tg->GetLocalPropertyThreshold(name, pair))
    return;
  pair[at] = value;
  tg->SetLocalPropertyThreshold(name, pair[0], pair[1]);
}

void TrackPropertyTreeWidget::UpdateSkip(TrackGroup* tg, double percent)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemSkip);
  // The last % has no digit after it and stays as it is: 25 gives "25%".
  m_itemSkip->setColumn(1, QString("%1%").arg(percent), percent);
}

void TrackPropertyTreeWidget::UpdateSkipFilterEnabled(TrackGroup* tg, bool bEnable)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemSkip);
  // Column 0 keeps its text and takes the on/off state as its value; column 1, the percentage, can
  // be edited only while the filter is on.
  m_itemSkip->setColumn(0, m_itemSkip->text(0), bEnable);
  m_itemSkip->enable(1, bEnable);
  m_itemSkip->setGray(0, !bEnable);
}

// OnFileIdToggled takes a row's position as the file ID and never reads the label, so rows must be
// added in index order, starting from 0.
void TrackPropertyTreeWidget::AddFileIdItem(int index, bool bChecked)
{
  if (!m_pCurrentTrackGroup)
    return;
  auto* row = new TreeWidgetItem(m_itemFileIds);
  row->setEditor(0, EditorTypeCheckBox);
  row->setColumn(0, QString::number(index), bChecked);
  row->setGray(0, !bChecked);
  // Connected last, so that setting the initial check above cannot reach OnFileIdToggled and
  // change the group's filter.
  connect(row, &TreeWidgetItem::toggled, this, &TrackPropertyTreeWidget::OnFileIdToggled);
}

void TrackPropertyTreeWidget::OnFileIdToggled(bool bChecked)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  if (!tg || !view || !item || item->parent() != m_itemFileIds)
    return;
  const int k = ChildIndex(item);
  // A group without a file filter passes every file: that is the list to change.
  QList<int> ids;
  if (const TrackFilter* f = tg->GetFirstTrackFilterByType(TrackFilterTypeFileID))
    ids = static_cast<const TrackFilterByFileID*>(f)->m_listFileIDs;
  else
    for (int i = 0; i < m_itemFileIds->childCount(); ++i)
      ids.append(i);
  if (bChecked)
  {
    // Keeps an ID from being listed twice when its row is checked again.
    if (!ids.contains(k))
      ids.append(k);
  }
  else
    ids.removeAll(k);
  {
    // This slot listens to the item's toggled signal; the block keeps writing the state back from
    // starting it again.
    const QSignalBlocker block(item);
    item->setGray(0, !bChecked);
    item->setColumn(0, item->text(0), bChecked);
  }
  // The group must hold the new list before the window is asked to update. The update is not
  // forced, unlike the one after a weight edit.
  tg->SetFileIDs(ids);
  view->MayUpdate(false);
}
