// The filter rows of the track panel: slice filters, ROI filters, cutters and track-group filters.

#include "TrackPropertyTreeWidget.h"

#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QSignalBlocker>

namespace
{
// The plane of a slice-filter row, kept beside its pointer so that ordering needs no filter.
const int kPlaneRole = TreeItemRoleItemObject + 10;

// The position of a text is the test mode number stored in a filter, so the order is part of the
// data. The list is built on the first call and shared afterwards by the slice and ROI rows, which
// is why a reference can be returned.
const QStringList& TestModes()
{
  static const QStringList entries = QStringList() << "Any Part"
                                                   << "Either End"
                                                   << "Both Ends"
                                                   << "No Part";
  return entries;
}

// Indexed by the value of GetOperator(), 0 to 2, so the order must match the filters' numbering.
const QStringList& Operators()
{
  static const QStringList entries = QStringList() << "And"
                                                   << "Or"
                                                   << "Not";
  return entries;
}

// Texts for flags shown as a combo box: false is entry 0 and true entry 1, so a flag must be
// turned into 0 or 1 before it indexes this list.
const QStringList& OffOn()
{
  static const QStringList entries = QStringList() << "Off"
                                                   << "On";
  return entries;
}

// Wraps a list of texts as options for a combo box editor. No selectable flags are passed, unlike
// in the colour code row.
QVariantMap Combo(const QStringList& entries)
{
  return QVariantMap{{"ItemText", entries}};
}

// The pointer on both columns (the item's own loop covers only the columns that hold data yet).
void SetRowData(TreeWidgetItem* row, int code, void* p)
{
  // The type code stored with the pointer tells the edit slots what the pointer refers to. It must
  // match the real type, since the pointer itself is untyped.
  row->setUserData(0, code, p);
  row->setUserData(1, code, p);
}

void WriteEntry(TreeWidgetItem* row, const QStringList& entries, int n)
{
  // Called when the model has already changed, so the row's signals are held back and its edit
  // slot does not send the same value again.
  const QSignalBlocker block(row);
  row->setColumn(1, entries.value(n), n);
}

int ChildIndex(const QTreeWidgetItem* item)
{
  return item && item->parent() ? item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item)) : -1;
}
} // namespace

// ---------------------------------------------------------------- Builders

void TrackPropertyTreeWidget::AddSliceFilterItem(TrackFilterBySlice* filter)
{
  TreeWidgetItem* row = MakeSliceFilterRow(filter);
  if (!row)
    return;
  // Rows stay ordered X, Y, Z; a further filter on a plane goes after that plane's rows. They are
  // sorted by plane already: the first row of a later plane is found by halving.
  const int plane = filter->m_nPlane;
  // The search keeps rows before `at` on this plane or an earlier one, and rows from `end` on a
  // later plane. With planes 0, 1, 1, 2 and a new filter on 1, the middle is first 2, which moves
  // `at` to 3, then 3, which moves `end` to 3, so the row goes in at 3.
  int at = 0;
  int end = m_itemSliceFilters->childCount();
  while (at < end)
  {
    const int mid = (at + end) / 2;
    if (m_itemSliceFilters->child(mid)->data(0, kPlaneRole).toInt() <= plane)
      at = mid + 1;
    else
      end = mid;
  }
  m_itemSliceFilters->insertChild(at, row);
}

// Builds the whole row for a slice filter without adding it to the tree. The children's order is
// fixed: thickness 0, test mode 1, frame 2, operator 3. The slice update methods find them by
// these numbers, so a new child belongs at the end. A null filter or missing document gives null,
// which the caller must test.
TreeWidgetItem* TrackPropertyTreeWidget::MakeSliceFilterRow(TrackFilterBySlice* filter)
{
  TrackDoc* doc = GetDocument();
  if (!doc || !filter)
    return nullptr;
  using T = TrackPropertyTreeWidget;
  const int plane = filter->m_nPlane;
  // A plane outside 0 to 2 has no dimension to look up, so the sliders get a range of a single
  // slice and the array is not read out of bounds.
  const int dim = plane >= 0 && plane < 3 ? doc->m_nDim[plane] : 1;
  // Filled while detached, where a write notifies no view; attached once complete.
  auto* row = new TreeWidgetItem();
  const bool enabled = filter->IsEnabled();
  const QVariantMap slices{{"Range", QVariantList() << 1 << dim}};
  row->setEditor(0, EditorTypeCheckBox);
  // Planes 0, 1 and 2 become the letters X, Y and Z by counting up from 'X'. The check box in this
  // column carries the enabled state.
  row->setColumn(0, QString(QChar('X' + plane)), enabled);
  row->setEditor(1, EditorTypeSpinBoxSlider, slices);
  // Filters count slices from 0 and the panel from 1, so slice 0 is shown as 1.
  // SetSliceFilterSlice takes the 1 off again, and the two must change together.
  row->setColumn(1, QString::number(filter->m_nSlice + 1), filter->m_nSlice + 1);
  SetRowData(row, TreeItemDataTypeSliceFilter, filter);
  // The plane is stored on the row itself because AddSliceFilterItem searches by it. A row without
  // it would read as plane 0 and break the sorted order that the search relies on.
  row->setData(0, kPlaneRole, plane);
  // Connected after the first values are written, so filling in the slice and the check state
  // cannot run the edit slots.
  connect(row, qOverload<int>(&TreeWidgetItem::valueChanged), this, &T::SetSliceFilterSlice);
  connect(row, &TreeWidgetItem::toggled, this, &T::EnableSliceFilter);
  // Only column 1 is switched off for a disabled filter. The check box in column 0 has to stay
  // usable, or the filter could not be turned on again.
  row->enable(1, enabled);
  row->setGray(0, !enabled);

  auto child = [&](const QString& text)
  {
    auto* item = new TreeWidgetItem(row);
    item->setText(0, text);
    return item;
  };
  TreeWidgetItem* item = child(tr("Thickness"));
  item->setEditor(1, EditorTypeSpinBoxSlider, slices);
  // The thickness is a count of slices, not an index, so it is shown without the shift by one that
  // the slice number needs.
  item->setColumn(1, QString::number(filter->m_nThickness), filter->m_nThickness);
  // The child carries the filter pointer too, so its slot can find the filter from the sender
  // alone, without going up to the parent row.
  SetRowData(item, TreeItemDataTypeSliceFilter, filter);
  connect(item, qOverload<int>(&TreeWidgetItem::valueChanged), this, &T::SetSliceFilterThickness);
  item->enable(enabled);

  item = child(tr("Test Mode"));
  item->setEditor(1, EditorTypeComboBox, Combo(TestModes()));
  item->setColumn(1, TestModes().value(filter->m_nTestMode), filter->m_nTestMode);
  SetRowData(item, TreeItemDataTypeSliceFilter, filter);
  connect(item, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetSliceFilterTestMode);
  item->enable(enabled);

  item = child(tr("Frame"));
  item->setEditor(1, EditorTypeComboBox, Combo(OffOn()));
  item->setColumn(1, OffOn().value(filter->m_bVisible ? 1 : 0), filter->m_bVisible ? 1 : 0);
  SetRowData(item, TreeItemDataTypeSliceFilter, filter);
  connect(item, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetSliceFilterVisibility);
  item->enable(enabled);

  item = child(tr("Operator"));
  item->setEditor(1, EditorTypeComboBox, Combo(Operators()));
  item->setColumn(1, Operators().value(filter->GetOperator()), filter->GetOperator());
  SetRowData(item, TreeItemDataTypeSliceFilter, filter);
  connect(item, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetSliceFilterOperator);
  item->enable(enabled);
  return row;
}

// Finds the current group's filter on this ROI and appends a row for it. The ROI must pass
// ListedROI first, because the row builder calls methods on it.
void TrackPropertyTreeWidget::AddROIFilterItem(ROI* roi)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  if (!tg || !ListedROI(roi))
    return;
  TrackFilterByROI* filter = nullptr;
  // Filters refer to their ROI through the base type, so the pointer is cast to that type before
  // the comparison. The first match is used.
  for (TrackFilterByROI* f : tg->GetROIFilters())
    if (f->GetROI() == static_cast<ROIData*>(roi))
    {
      filter = f;
      break;
    }
  m_itemROIFilters->addChild(MakeROIFilterRow(roi, filter));
}

// Builds a detached row for an ROI filter. The row stores the ROI, not the filter, and the slots
// pass the ROI to the view. The operator must remain child 0, the position that both
// UpdateROIFilterOperator and SetROIFilterOperator expect.
TreeWidgetItem* TrackPropertyTreeWidget::MakeROIFilterRow(ROI* roi, TrackFilterByROI* filter)
{
  using T = TrackPropertyTreeWidget;
  auto* row = new TreeWidgetItem();
  row->setIcon(0, roi->CreateIcon());
  SetRowData(row, TreeItemDataTypeROIFilter, roi);
  // With no filter there are no settings to show, so the row ends here with its icon and pointer,
  // and has no check box, children or connections.
  if (!filter)
    return row;
  const bool enabled = filter->IsEnabled();
  row->setEditor(0, EditorTypeCheckBox);
  row->setColumn(0, roi->GetName(), enabled);
  row->setEditor(1, EditorTypeComboBox, Combo(TestModes()));
  row->setColumn(1, TestModes().value(filter->m_nTestMode), filter->m_nTestMode);
  connect(row, &TreeWidgetItem::toggled, this, &T::EnableROIFilter);
  connect(row, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetROIFilterTestMode);

  auto* item = new TreeWidgetItem(row);
  item->setText(0, "Operator");
  item->setEditor(1, EditorTypeComboBox, Combo(Operators()));
  item->setColumn(1, Operators().value(filter->GetOperator()), filter->GetOperator());
  SetRowData(item, TreeItemDataTypeROIFilter, roi);
  connect(item, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetROIFilterOperator);
  // Comes last because it also sets the state of the children, so the operator child has to exist
  // by then.
  SetEnabledState(row, enabled);
  return row;
}

// The counterpart of AddROIFilterItem for cutters, with the same search by ROI.
void TrackPropertyTreeWidget::AddCutFilterItem(ROI* roi)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  if (!tg || !ListedROI(roi))
    return;
  TrackFilter* filter = nullptr;
  // The cast to the cutter type rests on the type asked for in this query. If the type constant
  // changes, the cast must change with it.
  for (TrackFilter* f : tg->GetTrackFiltersByType(TrackFilterTypeROICutter))
    if (static_cast<TrackFilterByROICutter*>(f)->GetROI() == static_cast<ROIData*>(roi))
    {
      filter = f;
      break;
    }
  m_itemCutters->addChild(MakeCutFilterRow(roi, filter));
}

// A cutter row has an enabled state but no test mode or operator, so column 1 gets no editor and
// there are no children.
TreeWidgetItem* TrackPropertyTreeWidget::MakeCutFilterRow(ROI* roi, TrackFilter* filter)
{
  auto* row = new TreeWidgetItem();
  row->setIcon(0, roi->CreateIcon());
  SetRowData(row, TreeItemDataTypeCutFilter, roi);
  if (filter)
  {
    row->setEditor(0, EditorTypeCheckBox);
    row->setColumn(0, roi->GetName(), filter->IsEnabled());
    connect(row, &TreeWidgetItem::toggled, this, &TrackPropertyTreeWidget::EnableCutFilter);
    SetEnabledState(row, filter->IsEnabled());
  }
  return row;
}

void TrackPropertyTreeWidget::DeleteChildren(QTreeWidgetItem* row)
{
  // The children are taken off the row first and then deleted, so the row no longer lists an item
  // while that item is being destroyed.
  qDeleteAll(row->takeChildren());
}

void TrackPropertyTreeWidget::AddTrackGroupFilterItem(TrackFilterByTrackGroup* filter)
{
  if (m_pCurrentTrackGroup && filter)
    m_itemTrackGroupFilters->addChild(MakeTrackGroupFilterRow(filter));
}

// Builds the row for a filter that depends on another track group. The children are low bound 0,
// high bound 1 and real value 2. They carry no filter pointer, unlike slice children, so their
// slots read it from the parent row.
TreeWidgetItem* TrackPropertyTreeWidget::MakeTrackGroupFilterRow(TrackFilterByTrackGroup* filter)
{
  using T = TrackPropertyTreeWidget;
  auto* row = new TreeWidgetItem();
  const TrackGroupData* source = filter->GetTrackGroup();
  const bool enabled = filter->IsEnabled();
  row->setEditor(0, EditorTypeCheckBox);
  // A filter without a source group still gets a row, with an empty name.
  row->setColumn(0, source ? source->GetName() : QString(), enabled);
  const QStringList ends = QStringList() << "Every Point"
                                         << "End Points Only";
  row->setEditor(1, EditorTypeComboBox, Combo(ends));
  row->setColumn(1, ends.value(filter->m_bEndPointsOnly ? 1 : 0), filter->m_bEndPointsOnly ? 1 : 0);
  SetRowData(row, TreeItemDataTypeTrackGroupFilter, filter);
  connect(row, &TreeWidgetItem::toggled, this, &T::EnableTrackGroupFilter);
  connect(row, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetTrackGroupFilterEndPointsOnly);

  double range[2] = {0, 0};
  filter->GetRange(range);
  const QVariantMap options{{"Range", QVariantList() << range[0] << range[1]}, {"SingleStep", 0.5}};
  // Low comes before High, the same order as the pair in SetTrackGroupFilterThreshold, where the
  // child's position selects the bound to change.
  const double bounds[2] = {filter->m_dLowThreshold, filter->m_dHighThreshold};
  const char* texts[2] = {"Low", "High"};
  for (int i = 0; i < 2; ++i)
  {
    auto* item = new TreeWidgetItem(row);
    item->setText(0, texts[i]);
    item->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
    item->setColumn(1, QString::number(bounds[i]), bounds[i]);
    connect(item, qOverload<double>(&TreeWidgetItem::valueChanged), this, &T::SetTrackGroupFilterThreshold);
  }
  auto* item = new TreeWidgetItem(row);
  item->setText(0, "Use Real Value");
  item->setEditor(1, EditorTypeComboBox, Combo(OffOn()));
  item->setColumn(1, OffOn().value(filter->m_bRealValueTest ? 1 : 0), filter->m_bRealValueTest ? 1 : 0);
  connect(item, qOverload<int>(&TreeWidgetItem::selectionChanged), this, &T::SetTrackGroupFilterUseRealValue);
  SetEnabledState(row, enabled);
  return row;
}

// Brings the check box, the editor column, the grey text and the children to one state. Both the
// builders and the enabled notifications use it, so a new row and an updated one look alike. The
// block stops the check box write from coming back as a toggle by the user.
void TrackPropertyTreeWidget::SetEnabledState(TreeWidgetItem* row, bool bEnable)
{
  const QSignalBlocker block(row);
  row->setColumn(0, row->text(0), bEnable);
  row->enable(1, bEnable);
  row->setGray(0, !bEnable);
  row->enableChild(bEnable);
}

// ---------------------------------------------------------------- Notifications

void TrackPropertyTreeWidget::UpdateSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter)
{
  if (!IsCurrent(tg))
    return;
  // The same notification serves for adding and removing, and the tree tells them apart: a filter
  // with a row loses it, and one without a row gets one if the group holds it. Two calls in a row
  // for a held filter therefore remove its row and add it again.
  if (TreeWidgetItem* row = FindChild(m_itemSliceFilters, filter))
    DeleteItem(row);
  else if (TrackFilterBySlice* held = HeldSliceFilter(filter))
  {
    AddSliceFilterItem(held);
    m_itemSliceFilters->setExpanded(true);
  }
}

// The slice number arrives counted from 0 and is shown counted from 1. If the group is not shown,
// or the filter has no row, there is nothing to update.
void TrackPropertyTreeWidget::UpdateSliceFilterSlice(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemSliceFilters, filter) : nullptr;
  if (!row)
    return;
  const QSignalBlocker block(row);
  row->setColumn(1, QString::number(n + 1), n + 1);
}

void TrackPropertyTreeWidget::UpdateSliceFilterThickness(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemSliceFilters, filter) : nullptr;
  if (!row || row->childCount() < 1)
    return;
  // Child 0 is the thickness, as laid out in MakeSliceFilterRow. The block is on the child and not
  // on the row, because the child is the sender connected to the edit slot.
  TreeWidgetItem* child = TreeWidgetItem::FromItem(row->child(0));
  const QSignalBlocker block(child);
  child->setColumn(1, QString::number(n), n);
}

void TrackPropertyTreeWidget::UpdateSliceFilterTestMode(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemSliceFilters, filter) : nullptr;
  // Child 1 is the test mode, so the row must have at least two children before it is read.
  if (row && row->childCount() > 1)
    WriteEntry(TreeWidgetItem::FromItem(row->child(1)), TestModes(), n);
}

void TrackPropertyTreeWidget::UpdateSliceFilterVisibility(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemSliceFilters, filter) : nullptr;
  if (!row || row->childCount() < 3)
    return;
  TreeWidgetItem* child = TreeWidgetItem::FromItem(row->child(2));
  const QSignalBlocker block(child);
  child->setColumn(1, OffOn().value(n != 0 ? 1 : 0), n);
}

void TrackPropertyTreeWidget::UpdateSliceFilterOperator(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemSliceFilters, filter) : nullptr;
  // Child 3 is the operator, the last one the builder adds.
  if (row && row->childCount() > 3)
    WriteEntry(TreeWidgetItem::FromItem(row->child(3)), Operators(), n);
}

void TrackPropertyTreeWidget::UpdateSliceFilterEnabled(TrackGroup* tg, TrackFilterBySlice* filter,
                                                       bool bEnable)
{
  // The row is null both for a group that is not current and for an unknown filter, so this single
  // test covers the two cases.
  if (TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemSliceFilters, filter) : nullptr)
    SetEnabledState(row, bEnable);
}

void TrackPropertyTreeWidget::UpdateROIFilter(TrackGroup* tg, ROI* roi)
{
  if (!IsCurrent(tg))
    return;
  // Adds or removes like UpdateSliceFilter. A row goes in only when the group has a filter on the
  // ROI, which keeps rows with just an icon out of this path.
  if (TreeWidgetItem* row = FindChild(m_itemROIFilters, roi))
    DeleteItem(row);
  else if (HasROIFilter(ListedROI(roi)))
    AddROIFilterItem(ListedROI(roi));
}

void TrackPropertyTreeWidget::UpdateROIFilterTestMode(TrackGroup* tg, ROI* roi, int n)
{
  if (TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemROIFilters, roi) : nullptr)
    WriteEntry(row, TestModes(), n);
}

void TrackPropertyTreeWidget::UpdateROIFilterOperator(TrackGroup* tg, ROI* roi, int n)
{
  if (!IsCurrent(tg) || !roi)
    return;
  for (int i = 0; i < m_itemROIFilters->childCount(); ++i)
  {
    TreeWidgetItem* row = TreeWidgetItem::FromItem(m_itemROIFilters->child(i));
    // Rows are matched by the ROI stored in column 0. A row built without a filter has no operator
    // child and is passed over.
    if (row && row->userData(0) == roi && row->childCount() > 0)
    {
      WriteEntry(TreeWidgetItem::FromItem(row->child(0)), Operators(), n);
      return;
    }
  }
}

void TrackPropertyTreeWidget::UpdateROIFilterEnabled(TrackGroup* tg, ROI* roi, bool bEnable)
{
  if (TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemROIFilters, roi) : nullptr)
    SetEnabledState(row, bEnable);
}

void TrackPropertyTreeWidget::UpdateCutFilter(TrackGroup* tg, ROI* roi)
{
  if (!IsCurrent(tg))
    return;
  // An ROI can have a row here and another under the ROI filters, so the search is confined to the
  // cutters.
  if (TreeWidgetItem* row = FindChild(m_itemCutters, roi))
    DeleteItem(row);
  else if (HasCutFilter(ListedROI(roi)))
    AddCutFilterItem(ListedROI(roi));
}

void TrackPropertyTreeWidget::UpdateCutFilterEnabled(TrackGroup* tg, ROI* roi, bool bEnable)
{
  if (TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemCutters, roi) : nullptr)
    SetEnabledState(row, bEnable);
}

void TrackPropertyTreeWidget::UpdateTrackGroupFilter(TrackGroup* tg, TrackFilterByTrackGroup* filter)
{
  if (!IsCurrent(tg))
    return;
  if (TreeWidgetItem* row = FindChild(m_itemTrackGroupFilters, filter))
    DeleteItem(row);
  else if (TrackFilterByTrackGroup* held = HeldTrackGroupFilter(filter))
    AddTrackGroupFilterItem(held);
}

// Reads everything again from the filter, since the notification says that something changed but
// not what. The range is refreshed with the bounds because it comes from the filter as well.
void TrackPropertyTreeWidget::UpdateTrackGroupFilterContent(TrackGroup* tg, TrackFilterByTrackGroup* filter)
{
  TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemTrackGroupFilters, filter) : nullptr;
  // The filter passed in is looked up among the held ones before its members are read; finding a
  // row for it is not enough.
  TrackFilterByTrackGroup* held = HeldTrackGroupFilter(filter);
  if (!row || !held)
    return;
  double range[2] = {0, 0};
  held->GetRange(range);
  const QVariantMap options{{"Range", QVariantList() << range[0] << range[1]}, {"SingleStep", 0.5}};
  const double bounds[2] = {held->m_dLowThreshold, held->m_dHighThreshold};
  for (int i = 0; i < 2 && i < row->childCount(); ++i)
  {
    TreeWidgetItem* child = TreeWidgetItem::FromItem(row->child(i));
    const QSignalBlocker block(child);
    // The range is set before the value, so a bound beyond the old limits is written to an editor
    // that already has the new ones.
    child->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
    child->setColumn(1, QString::number(bounds[i]), bounds[i]);
  }
  {
    const QSignalBlocker block(row);
    row->setColumn(1, held->m_bEndPointsOnly ? "End Points Only" : "Every Point",
                   held->m_bEndPointsOnly ? 1 : 0);
  }
  // Child 2 is the real value choice. It comes after the two bounds, so the loop above must not
  // run past 1.
  if (row->childCount() > 2)
    WriteEntry(TreeWidgetItem::FromItem(row->child(2)), OffOn(), held->m_bRealValueTest ? 1 : 0);
}

void TrackPropertyTreeWidget::UpdateTrackGroupFilterEnabled(TrackGroup* tg, TrackFilterByTrackGroup* filter,
                                                            bool bEnable)
{
  if (TreeWidgetItem* row = IsCurrent(tg) ? FindChild(m_itemTrackGroupFilters, filter) : nullptr)
    SetEnabledState(row, bEnable);
}

void TrackPropertyTreeWidget::UpdateTrackGroupFilterName(TrackGroup* tg, const QString&)
{
  // Any group may be renamed, not only the shown one: the shown group's filter on it follows.
  TrackGroup* renamed = ListedTrackGroup(tg);
  if (!renamed)
    return;
  for (int i = 0; i < m_itemTrackGroupFilters->childCount(); ++i)
  {
    TreeWidgetItem* row = TreeWidgetItem::FromItem(m_itemTrackGroupFilters->child(i));
    // The row's pointer is checked against the held filters before GetTrackGroup is called on it.
    // A row whose filter is no longer held is passed over.
    TrackFilterByTrackGroup* held = row ? HeldTrackGroupFilter(row->userData(0)) : nullptr;
    if (held && held->GetTrackGroup() == static_cast<TrackGroupData*>(renamed))
    {
      row->setText(0, renamed->GetName());
      return;
    }
  }
}

void TrackPropertyTreeWidget::OnROIAdded(ROI* roi)
{
  if (!roi)
    return;
  // Dropping earlier connections first means that adding the same ROI twice does not run the slots
  // twice. It removes every connection from this ROI to the panel, so one made elsewhere has to be
  // made again after this.
  disconnect(roi, nullptr, this, nullptr);
  connect(roi, &SceneObjectData::NameChanged, this, &TrackPropertyTreeWidget::UpdateROIFilterName,
          Qt::QueuedConnection);
  connect(roi, &ROI::ColorChanged, this, &TrackPropertyTreeWidget::UpdateROIFilterColor,
          Qt::QueuedConnection);
}

void TrackPropertyTreeWidget::RefreshROIRows(ROI* roi, bool bName)
{
  // The ROI may be used by a filter, a cutter, both or neither, so each place is looked up on its
  // own and a missing row is skipped.
  for (TreeWidgetItem* row : {FindChild(m_itemROIFilters, roi), FindChild(m_itemCutters, roi)})
  {
    if (!row)
      continue;
    // Either the name or the icon is renewed, not both. The icon stands for the colour, so a
    // colour change means making a new one.
    if (bName)
      row->setText(0, roi->GetName());
    else
      row->setIcon(0, roi->CreateIcon());
  }
}

void TrackPropertyTreeWidget::UpdateROIFilterName(const QString&)
{
  // A sender deleted before the queued call arrives is null here.
  if (ROI* roi = ListedROI(sender()))
    RefreshROIRows(roi, true);
}

void TrackPropertyTreeWidget::UpdateROIFilterColor(const QColor&)
{
  // The colour passed in is not used, because the call is queued and may be out of date by now.
  // The icon is made from the ROI's present state, so several quick changes all end with the
  // latest colour.
  if (ROI* roi = ListedROI(sender()))
    RefreshROIRows(roi, false);
}

// ---------------------------------------------------------------- Edits

void TrackPropertyTreeWidget::EnableSliceFilter(bool bEnable)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->userDataType(0) != TreeItemDataTypeSliceFilter)
    return;
  if (TrackFilterBySlice* filter = HeldSliceFilter(item->userData(0)))
    view->EnableSliceFilter(m_pCurrentTrackGroup, filter, bEnable);
}

void TrackPropertyTreeWidget::SetSliceFilterSlice(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->userDataType(0) != TreeItemDataTypeSliceFilter)
    return;
  if (TrackFilterBySlice* filter = HeldSliceFilter(item->userData(0)))
    view->SetSliceFilterSlice(m_pCurrentTrackGroup, filter, n - 1);
}

void TrackPropertyTreeWidget::SetSliceFilterThickness(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->userDataType(0) != TreeItemDataTypeSliceFilter)
    return;
  if (TrackFilterBySlice* filter = HeldSliceFilter(item->userData(0)))
    view->SetSliceFilterThickness(m_pCurrentTrackGroup, filter, n);
}

void TrackPropertyTreeWidget::SetSliceFilterTestMode(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->userDataType(0) != TreeItemDataTypeSliceFilter)
    return;
  if (TrackFilterBySlice* filter = HeldSliceFilter(item->userData(0)))
    view->SetSliceFilterTestMode(m_pCurrentTrackGroup, filter, n);
}

// The combo box index serves as the flag: 0 hides the frame and 1 shows it.
void TrackPropertyTreeWidget::SetSliceFilterVisibility(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->userDataType(0) != TreeItemDataTypeSliceFilter)
    return;
  if (TrackFilterBySlice* filter = HeldSliceFilter(item->userData(0)))
    view->ShowSliceFilterFrame(m_pCurrentTrackGroup, filter, n);
}

void TrackPropertyTreeWidget::SetSliceFilterOperator(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->userDataType(0) != TreeItemDataTypeSliceFilter)
    return;
  if (TrackFilterBySlice* filter = HeldSliceFilter(item->userData(0)))
    view->SetSliceFilterOperator(m_pCurrentTrackGroup, filter, n);
}

void TrackPropertyTreeWidget::EnableROIFilter(bool bEnable)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  // The parent is tested here, not the type code, because the operator child carries the same code
  // and ROI as its row. Only a top row of this section may switch the filter.
  if (!m_pCurrentTrackGroup || !view || !item || item->parent() != m_itemROIFilters)
    return;
  if (ROI* roi = ListedROI(item->userData(0)))
    view->EnableROIFilter(m_pCurrentTrackGroup, roi, bEnable);
}

void TrackPropertyTreeWidget::SetROIFilterTestMode(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->parent() != m_itemROIFilters)
    return;
  if (ROI* roi = ListedROI(item->userData(0)))
    view->SetROIFilterTestMode(m_pCurrentTrackGroup, roi, n);
}

void TrackPropertyTreeWidget::SetROIFilterOperator(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  // The operator sits one level below the filter row, so the section is looked for two levels up.
  // The test for position 0 keeps a child added later from being taken for the operator.
  if (!m_pCurrentTrackGroup || !view || !item || !item->parent() ||
      item->parent()->parent() != m_itemROIFilters || ChildIndex(item) != 0)
    return;
  if (ROI* roi = ListedROI(item->userData(0)))
    view->SetROIFilterOperator(m_pCurrentTrackGroup, roi, n);
}

void TrackPropertyTreeWidget::EnableCutFilter(bool bEnable)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  // Cutter rows store an ROI just as ROI filter rows do, so the parent is what sends the change to
  // the right kind of filter.
  if (!m_pCurrentTrackGroup || !view || !item || item->parent() != m_itemCutters)
    return;
  if (ROI* roi = ListedROI(item->userData(0)))
    view->EnableCutFilter(m_pCurrentTrackGroup, roi, bEnable);
}

void TrackPropertyTreeWidget::EnableTrackGroupFilter(bool bEnable)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->parent() != m_itemTrackGroupFilters)
    return;
  TrackFilterByTrackGroup* filter = HeldTrackGroupFilter(item->userData(0));
  // The view takes the source group here, not the filter. A filter whose source is missing or no
  // longer listed is therefore left unchanged.
  if (TrackGroup* source = filter ? ListedTrackGroup(filter->GetTrackGroup()) : nullptr)
    view->EnableTrackGroupFilter(m_pCurrentTrackGroup, source, bEnable);
}

void TrackPropertyTreeWidget::SetTrackGroupFilterEndPointsOnly(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view || !item || item->parent() != m_itemTrackGroupFilters)
    return;
  if (TrackFilterByTrackGroup* filter = HeldTrackGroupFilter(item->userData(0)))
  {
    // Track-group settings are written to the filter directly, and the view is told afterwards so
    // that it works with the new value. This differs from the slice and ROI edits, which leave the
    // change to the view.
    filter->SetEndPointsOnly(n > 0);
    view->UpdateTrackGroupFilterThreshold(filter, m_pCurrentTrackGroup);
  }
}

void TrackPropertyTreeWidget::SetTrackGroupFilterUseRealValue(int n)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  // This child has no filter pointer of its own, so the filter is read from the row above it, and
  // that row must lie directly in the track-group section.
  TreeWidgetItem* row = item ? TreeWidgetItem::FromItem(item->parent()) : nullptr;
  if (!m_pCurrentTrackGroup || !view || !row || row->parent() != m_itemTrackGroupFilters)
    return;
  if (TrackFilterByTrackGroup* filter = HeldTrackGroupFilter(row->userData(0)))
  {
    filter->SetRealValueTest(n > 0);
    view->UpdateTrackGroupFilterThreshold(filter, m_pCurrentTrackGroup);
  }
}

void TrackPropertyTreeWidget::SetTrackGroupFilterThreshold(double value)
{
  TreeWidgetItem* item = SenderItem();
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* row = item ? TreeWidgetItem::FromItem(item->parent()) : nullptr;
  if (!m_pCurrentTrackGroup || !view || !row || row->parent() != m_itemTrackGroupFilters)
    return;
  const int at = ChildIndex(item);
  TrackFilterByTrackGroup* filter = HeldTrackGroupFilter(row->userData(0));
  // The position is checked before it indexes the pair, which also keeps out the real value child
  // at position 2.
  if (!filter || at < 0 || at > 1)
    return;
  // The filter takes both bounds together, so the one that was not edited is copied from it. With
  // bounds 2 and 8, an edit of child 0 to 3 sets 3 and 8.
  double pair[2] = {filter->m_dLowThreshold, filter->m_dHighThreshold};
  pair[at] = value;
  filter->SetThreshold(pair);
  view->UpdateTrackGroupFilterThreshold(filter, m_pCurrentTrackGroup);
}

// ---------------------------------------------------------------- Context-menu actions

void TrackPropertyTreeWidget::AddSliceFilterX()
{
  AddSliceFilter(0);
}

void TrackPropertyTreeWidget::AddSliceFilterY()
{
  AddSliceFilter(1);
}

void TrackPropertyTreeWidget::AddSliceFilterZ()
{
  AddSliceFilter(2);
}

// Common path for the three menu actions. The planes 0, 1 and 2 are the same numbers the filter
// rows turn into X, Y and Z. No row is added here; rows come from UpdateSliceFilter.
void TrackPropertyTreeWidget::AddSliceFilter(int plane)
{
  if (TrackWindow* view = GetTrackWindow(); view && m_pCurrentTrackGroup)
    view->AddSliceFilter(m_pCurrentTrackGroup, plane);
}

void TrackPropertyTreeWidget::DeleteSliceFilter()
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_pCurrentTrackGroup)
    return;
  // The menu action carries the filter as plain data, which may have gone out of use since the
  // menu was built, so it is checked against the held filters first.
  if (TrackFilterBySlice* filter = HeldSliceFilter(SenderActionData()))
    view->RemoveSliceFilter(m_pCurrentTrackGroup, filter);
}

void TrackPropertyTreeWidget::AddROIFilterBall()
{
  if (TrackWindow* view = GetTrackWindow(); view && m_pCurrentTrackGroup)
    view->AddROIFilterBall(m_pCurrentTrackGroup);
}

void TrackPropertyTreeWidget::AddROIFilterDisk()
{
  if (TrackWindow* view = GetTrackWindow(); view && m_pCurrentTrackGroup)
    view->AddROIFilterDisk(m_pCurrentTrackGroup);
}

void TrackPropertyTreeWidget::RemoveROIFilter()
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_pCurrentTrackGroup)
    return;
  // The ROI to remove comes from the action's data. A pointer that is no longer listed gives null,
  // and nothing is removed.
  if (ROI* roi = ListedROI(SenderActionData()))
    view->RemoveROIFilter(m_pCurrentTrackGroup, roi);
}

// The checked state sent by the action is ignored. The view flips the filter from its own state,
// so the menu's check mark cannot force a wrong one.
void TrackPropertyTreeWidget::ToggleROIFilter(bool)
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_pCurrentTrackGroup)
    return;
  if (ROI* roi = ListedROI(SenderActionData()))
    view->ToggleROIFilter(m_pCurrentTrackGroup, roi);
}

// The kind is an ROI type constant, supplied by the two actions below, so another cutter shape
// needs just one more small slot.
void TrackPropertyTreeWidget::AddCutFilter(int kind)
{
  if (TrackWindow* view = GetTrackWindow(); view && m_pCurrentTrackGroup)
    view->AddCutFilter(m_pCurrentTrackGroup, kind);
}

void TrackPropertyTreeWidget::AddCutDiskFilter()
{
  AddCutFilter(ROITypeDisk);
}

void TrackPropertyTreeWidget::AddCutBallFilter()
{
  AddCutFilter(ROITypeSphere);
}

void TrackPropertyTreeWidget::ToggleCutFilter(bool)
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_pCurrentTrackGroup)
    return;
  if (ROI* roi = ListedROI(SenderActionData()))
    view->ToggleCutFilter(m_pCurrentTrackGroup, roi);
}

// The action's data is the source group here, not a filter, because the group may have no filter
// on it yet when the action is chosen.
void TrackPropertyTreeWidget::ToggleTrackGroupFilter(bool)
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_pCurrentTrackGroup)
    return;
  if (TrackGroup* source = ListedTrackGroup(SenderActionData()))
    view->ToggleTrackGroupFilter(m_pCurrentTrackGroup, source);
}
