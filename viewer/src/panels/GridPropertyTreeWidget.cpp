/*
 * Shows one track group as a two-column property tree and turns edits of its cells into calls on
 * that group and its filters. UpdateGridGroup binds a group, fills the fixed rows and builds a row
 * for each slice and ROI filter; the On slots carry row edits to the model, and signals of the
 * group and its filters come back to the Update slots. Those slots mute a row that has an edit
 * slot while they write to it, so a refresh is not taken for an edit. Filter rows hold only an
 * address, which is looked up in the current group's filters before it is used.
 */
#include "GridPropertyTreeWidget.h"

#include "GridFilterByROI.h"
#include "GridFilterBySlice.h"
#include "GridGroup.h"
#include "MainWindow.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>

namespace
{
const QStringList& OffOn()
{
  static const QStringList texts{"Off", "On"};
  return texts;
}
const QStringList& TestModeTexts()
{
  static const QStringList texts{"Any Part", "Seed Point", "No Part"};
  return texts;
}
QString EntryText(const QStringList& texts, int n)
{
  return n >= 0 && n < texts.size() ? texts[n] : QString();
}
const char* const kPlaneNames[3] = {"X", "Y", "Z"};

// Packs a pointer into a QVariant as an integer, so a menu action can name an object without
// owning it or knowing its type.
QVariant Reference(const void* p)
{
  return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(p));
}
// Inverse of Reference. The result serves only for comparison with the addresses of listed objects
// and is never dereferenced, so it may outlive its object.
const void* Address(const QVariant& v)
{
  return reinterpret_cast<const void*>(quintptr(v.toULongLong()));
}

TrackDoc* DocumentOf(QWidget* widget)
{
  MainWindow* window = MainWindow::GetMainWindow(widget);
  return window ? window->GetDocument() : nullptr;
}

// These signals have overloads, so connect needs one picked by argument type: slice and thickness
// rows use the int form of valueChanged, the length rows the double form.
auto SelectionChanged = qOverload<int>(&TreeWidgetItem::selectionChanged);
auto ValueChangedInt = qOverload<int>(&TreeWidgetItem::valueChanged);
auto ValueChangedDouble = qOverload<double>(&TreeWidgetItem::valueChanged);
} // namespace

GridGroup* GridPropertyTreeWidget::GetGridGroup() const
{
  return m_group;
}

// Creates the fixed rows once; they stay for the life of the tree, while filter rows come and go
// with the group.
GridPropertyTreeWidget::GridPropertyTreeWidget(QWidget* parent) : TreeWidget(parent, "GridPropertyWidget")
{
  setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
  if (TrackWindow* view = GetTrackWindow())
    connect(view, qOverload<GridGroup*>(&TrackView::CurrentGridGroupChanged), this,
            qOverload<GridGroup*>(&GridPropertyTreeWidget::UpdateGridGroup));

  m_itemName = AddRow(nullptr, tr("Name"));
  m_itemName->setEditor(1, EditorTypeLineEdit);
  connect(m_itemName, &TreeWidgetItem::textChanged, this, &GridPropertyTreeWidget::OnName);

  m_itemVisibility = AddRow(nullptr, tr("Visibility"));
  m_itemVisibility->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  connect(m_itemVisibility, SelectionChanged, this, &GridPropertyTreeWidget::OnVisibility);

  m_itemLength = AddRow(nullptr, tr("Length Threshold"));
  m_itemLengthLow = AddRow(m_itemLength, tr("Low"));
  m_itemLengthHigh = AddRow(m_itemLength, tr("High"));
  // Both rows share one slot, which tells them apart by sender().
  for (TreeWidgetItem* row : {m_itemLengthLow, m_itemLengthHigh})
    connect(row, ValueChangedDouble, this, &GridPropertyTreeWidget::OnLengthThreshold);

  m_itemSliceFilters = AddRow(nullptr, tr("Slice Filters"));
  m_itemROIFilters = AddRow(nullptr, tr("ROI Filters"));

  // The keys must match those written in the destructor, or the expansion state is not found
  // again.
  m_itemLength->setExpanded(isExpanded("Length"));
  m_itemSliceFilters->setExpanded(isExpanded("SliceFilter"));
  m_itemROIFilters->setExpanded(isExpanded("ROIFilter"));
}

// The rows can still be read here because QTreeWidget deletes its items only in its own
// destructor, which runs after this body.
GridPropertyTreeWidget::~GridPropertyTreeWidget()
{
  m_mapExpand["Length"] = m_itemLength->isExpanded();
  m_mapExpand["SliceFilter"] = m_itemSliceFilters->isExpanded();
  m_mapExpand["ROIFilter"] = m_itemROIFilters->isExpanded();
}

// A null parent gives a top-level row. Either way the item is owned by what it is attached to, so
// callers never delete it.
TreeWidgetItem* GridPropertyTreeWidget::AddRow(QTreeWidgetItem* parent, const QString& label)
{
  auto* item = parent ? new TreeWidgetItem(parent) : new TreeWidgetItem(this);
  item->setColumn(0, label);
  return item;
}

// ---------------------------------------------------------------- Look-ups

GridFilter* GridPropertyTreeWidget::GroupFilter(const void* p) const
{
  // Compares addresses without touching what p points to, so a row or menu action whose filter is
  // gone yields null rather than a dangling pointer.
  if (!m_group || !p)
    return nullptr;
  for (GridFilter* filter : m_group->GetFilters())
    if (static_cast<const void*>(filter) == p)
      return filter;
  return nullptr;
}

// Works only inside a slot run by a row's signal; with another sender, or none, it gives null and
// the calling slot does nothing.
GridFilter* GridPropertyTreeWidget::SenderFilter() const
{
  auto* item = qobject_cast<TreeWidgetItem*>(sender());
  return item ? GroupFilter(item->userData(0)) : nullptr;
}

// True only for a signal from a GridGroup that is not the current one. A direct call has no
// sender, and a refresh started by the view's signal has the view as sender; both count as meant
// for the current group.
bool GridPropertyTreeWidget::IsFromOtherGroup() const
{
  const QObject* from = sender();
  return from && qobject_cast<const GridGroup*>(from) && from != m_group.data();
}

// ---------------------------------------------------------------- The current group

void GridPropertyTreeWidget::UpdateGridGroup(GridGroup* gg)
{
  UpdateGridGroup(gg, false);
}

void GridPropertyTreeWidget::UpdateGridGroup(GridGroup* gg, bool forced)
{
  // Setting the current group again is skipped unless forced. Null always goes on, so that the old
  // group is let go.
  if (!forced && gg == m_group && gg)
    return;
  // Drops the links from the group only. Those from its filters stay, which is harmless: their
  // slots look for a row with that filter and find none after a change of group.
  if (m_group)
    disconnect(m_group, nullptr, this, nullptr);
  m_group = gg;
  // Without a group the rows keep their last text, and the edit slots do nothing because each one
  // depends on m_group.
  if (!gg)
    return;
  CloseAllEditors();
  // Connected ahead of the check below: if the document or view is not there yet, the next added
  // filter runs the whole fill again.
  connect(gg, &GridGroup::FilterAdded, this, &GridPropertyTreeWidget::Refresh, Qt::UniqueConnection);
  TrackWindow* view = GetTrackWindow();
  if (!DocumentOf(this) || !view)
    return;
  UpdateName(gg->GetName());
  connect(gg, &SceneObjectData::NameChanged, this, &GridPropertyTreeWidget::UpdateName, Qt::UniqueConnection);
  UpdateVisibility(gg->IsVisible() ? 1 : 0);
  UpdateLengthThreshold();
  UpdateLengthUnit(view->GetLengthUnit());

  // m_group must already be set here, since placing a slice row looks up the filters of the rows
  // before it through GroupFilter.
  m_itemSliceFilters->clearChildren();
  for (GridFilter* filter : gg->GetFilters())
    if (filter->GetType() == GridFilter::GridFilterTypeSlice)
      AddSliceFilterItem(static_cast<GridFilterBySlice*>(filter));
  m_itemROIFilters->clearChildren();
  for (GridFilterByROI* filter : gg->GetROIFilters())
    AddROIFilterItem(filter);

  connect(gg, &GridGroup::FilterRemoved, this, &GridPropertyTreeWidget::Refresh, Qt::UniqueConnection);
  // The summary row follows an edit of Low or High, as on the Track page.
  connect(gg, &GridGroup::FilterChanged, this, &GridPropertyTreeWidget::UpdateLengthThreshold,
          Qt::UniqueConnection);
}

// The group is the same but its filter list is not, hence the forced update. It reconnects the
// signal that may be running now; Qt does not call a connection made during an emission within
// that emission, so this cannot loop.
void GridPropertyTreeWidget::Refresh()
{
  UpdateGridGroup(m_group, true);
}

void GridPropertyTreeWidget::AddSliceFilterItem(GridFilterBySlice* filter)
{
  TrackDoc* doc = DocumentOf(this);
  const int plane = filter->GetPlane();
  // The plane indexes kPlaneNames and m_nDim below, so a filter outside 0 to 2 gets no row.
  if (!doc || plane < 0 || plane > 2)
    return;
  // Keeps the rows sorted by plane, with equal planes in the order they were added. As the rows so
  // far are sorted, the number with a plane not above the new one is the insert position: with X
  // and Z present, a Y filter (1) counts only X (0) and goes in at 1.
  int position = 0;
  for (int i = 0; i < m_itemSliceFilters->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemSliceFilters->child(i));
    auto* other = row ? static_cast<GridFilterBySlice*>(GroupFilter(row->userData(0))) : nullptr;
    if (other && other->GetPlane() <= plane)
      ++position;
  }
  // One range serves slice and thickness. Slices are shown from 1: with a dimension of 100, slice
  // 0 reads 1 and slice 99 reads 100; OnSliceFilterSlice subtracts the 1 again.
  const QVariantMap range{{"Range", QVariantList{1, int(doc->m_nDim[plane])}}, {"SingleStep", 1}};

  // Made without a parent because a parent would append it at the end; insertChild then takes
  // ownership at the sorted position.
  auto* row = new TreeWidgetItem();
  m_itemSliceFilters->insertChild(position, row);
  row->setEditor(0, EditorTypeCheckBox);
  row->setColumn(0, kPlaneNames[plane], filter->IsEnabled());
  row->setEditor(1, EditorTypeSpinBoxSlider, range);
  row->setColumn(1, QString::number(filter->GetSlice() + 1), filter->GetSlice() + 1);

  auto* thickness = AddRow(row, tr("Thickness"));
  thickness->setEditor(1, EditorTypeSpinBoxSlider, range);
  thickness->setColumn(1, QString::number(filter->GetThickness()), filter->GetThickness());
  auto* mode = AddRow(row, tr("Test Mode"));
  mode->setEditor(1, EditorTypeComboBox, {{"ItemText", TestModeTexts()}});
  mode->setColumn(1, EntryText(TestModeTexts(), filter->GetTestMode()), filter->GetTestMode());
  auto* frame = AddRow(row, tr("Frame"));
  frame->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  const int frameShown = filter->GetFrameVisibility() ? 1 : 0;
  frame->setColumn(1, EntryText(OffOn(), frameShown), frameShown);
  // Each of the four rows carries the filter, since SenderFilter reads it from the very row that
  // sent the signal.
  for (TreeWidgetItem* item : {row, thickness, mode, frame})
    item->setUserData(TreeItemDataTypeSliceFilter, filter);

  // Connected only after the cells are filled, so the initial values do not reach the edit slots
  // and no muting is needed.
  connect(row, ValueChangedInt, this, &GridPropertyTreeWidget::OnSliceFilterSlice);
  connect(row, &TreeWidgetItem::toggled, this, &GridPropertyTreeWidget::OnEnableSliceFilter);
  connect(thickness, ValueChangedInt, this, &GridPropertyTreeWidget::OnSliceFilterThickness);
  connect(mode, SelectionChanged, this, &GridPropertyTreeWidget::OnSliceFilterTestMode);
  connect(frame, SelectionChanged, this, &GridPropertyTreeWidget::OnSliceFilterFrameVisibility);
  // The rows are new at every refresh but the filter is not, so this link must be unique or
  // UpdateSliceFilter would run once more after each refresh.
  connect(filter, &GridFilter::Modified, this, &GridPropertyTreeWidget::UpdateSliceFilter,
          Qt::UniqueConnection);

  row->setGray(0, !filter->IsEnabled());
  row->enable(1, filter->IsEnabled());
  row->enableChild(filter->IsEnabled());
}

void GridPropertyTreeWidget::AddROIFilterItem(GridFilterByROI* filter)
{
  if (!m_group)
    return;
  auto* row = new TreeWidgetItem(m_itemROIFilters);
  row->setEditor(0, EditorTypeCheckBox);
  row->setEditor(1, EditorTypeComboBox, {{"ItemText", TestModeTexts()}});
  ShowROIFilter(row, filter);
  row->setUserData(TreeItemDataTypeROIFilter, filter);
  connect(row, &TreeWidgetItem::toggled, this, &GridPropertyTreeWidget::OnEnableROIFilter);
  connect(row, SelectionChanged, this, &GridPropertyTreeWidget::OnROIFilterTestMode);
  connect(filter, &GridFilter::Modified, this, &GridPropertyTreeWidget::UpdateROIFilter,
          Qt::UniqueConnection);
  // The row's icon comes from the ROI, so a colour change there must redraw the row although the
  // filter itself has not changed.
  if (ROI* roi = filter->GetROI())
    connect(roi, &ROI::ColorChanged, this, &GridPropertyTreeWidget::UpdateROIFilter, Qt::UniqueConnection);
}

// Serves both the first fill and later refreshes. On a refresh the row is already connected, and
// unmuted writes could come back as edits of the filter. The earlier block state is restored
// instead of a plain unblock, so nested muting holds.
void GridPropertyTreeWidget::ShowROIFilter(TreeWidgetItem* row, GridFilterByROI* filter)
{
  const bool blocked = row->blockSignals(true);
  ROI* roi = filter->GetROI();
  if (roi)
    row->setIcon(0, roi->CreateIcon());
  row->setColumn(0, roi ? roi->GetName() : QString(), filter->IsEnabled());
  row->setColumn(1, EntryText(TestModeTexts(), filter->GetTestMode()), filter->GetTestMode());
  row->enable(1, filter->IsEnabled());
  row->setGray(0, !filter->IsEnabled());
  row->blockSignals(blocked);
}

// ---------------------------------------------------------------- Refresh from the group

void GridPropertyTreeWidget::UpdateName(const QString& name)
{
  if (IsFromOtherGroup())
    return;
  const bool blocked = m_itemName->blockSignals(true);
  m_itemName->setColumn(1, name);
  m_itemName->blockSignals(blocked);
}

void GridPropertyTreeWidget::UpdateVisibility(int n)
{
  if (IsFromOtherGroup())
    return;
  const bool blocked = m_itemVisibility->blockSignals(true);
  // Splits at zero just as OnVisibility does, so the text and the edit agree for any n.
  m_itemVisibility->setColumn(1, n <= 0 ? "Off" : "On", n);
  m_itemVisibility->blockSignals(blocked);
}

void GridPropertyTreeWidget::UpdateLengthThreshold()
{
  TrackWindow* view = GetTrackWindow();
  if (IsFromOtherGroup() || !m_group || !view)
    return;
  double th[2] = {0, 0};
  m_group->GetLengthThreshold(th);
  const QString suffix = view->GetLengthUnit() == 1 ? " mm" : "";
  // With thresholds 10 and 200.5 this reads "[10 mm,  200.5 mm]" for unit 1 and "[10,  200.5]"
  // otherwise. The summary row needs no muting, as no edit slot is connected to it.
  m_itemLength->setColumn(1, QString("[%1%3,  %2%3]").arg(th[0]).arg(th[1]).arg(suffix));
  TreeWidgetItem* rows[2] = {m_itemLengthLow, m_itemLengthHigh};
  for (int i = 0; i < 2; ++i)
  {
    const bool blocked = rows[i]->blockSignals(true);
    rows[i]->setColumn(1, QString("%1%2").arg(th[i]).arg(suffix), th[i]);
    rows[i]->blockSignals(blocked);
  }
}

// Changes only the editors' range, step and suffix; the cell texts are written by
// UpdateLengthThreshold.
void GridPropertyTreeWidget::UpdateLengthUnit(int unit)
{
  TrackDoc* doc = DocumentOf(this);
  if (!doc)
    return;
  CloseEditor(m_itemLength);
  double step = 1.0;
  double upper = doc->m_fMaxGridLength;
  QString suffix;
  if (unit == 1)
  {
    // One step is the smallest voxel edge: 2 for voxels of 2 x 2 x 2.5.
    step = *std::min_element(doc->m_fVoxelSize, doc->m_fVoxelSize + 3);
    suffix = " mm";
  }
  else if (unit == 0)
    upper = doc->m_fMaxGridLengthInVoxel;
  // The view gives a new group the longest length + 1 as its High: an editor that ends below the
  // group's own value would open at another one than the cell shows.
  double th[2] = {0, 0};
  if (m_group)
    m_group->GetLengthThreshold(th);
  // With a longest length of 150 the range ends at 151, but a group whose High is 180 extends it
  // to 180. Without a group both thresholds are 0 and the length decides.
  upper = std::max({upper + 1.0, th[0], th[1]});
  const QVariantMap options{
      {"Range", QVariantList{0.0, upper}}, {"SingleStep", step}, {"Decimals", 2}, {"Suffix", suffix}};
  m_itemLengthLow->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
  m_itemLengthHigh->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
}

// Writes back only the enabled state: check box, greying and child rows. The text is passed in
// again because setColumn sets text and value together.
void GridPropertyTreeWidget::UpdateSliceFilter()
{
  auto* filter = qobject_cast<GridFilterBySlice*>(sender());
  if (!filter)
    return;
  for (int i = 0; i < m_itemSliceFilters->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemSliceFilters->child(i));
    if (!row || row->userData(0) != static_cast<void*>(filter))
      continue;
    const bool blocked = row->blockSignals(true);
    row->setColumn(0, row->text(0), filter->IsEnabled());
    row->blockSignals(blocked);
    row->setGray(!filter->IsEnabled());
    row->enableChild(filter->IsEnabled());
  }
}

// Has two kinds of sender: a filter that was modified, or an ROI whose colour changed. The ROI is
// first traced to its filter in the current group; one that the group does not use ends here.
void GridPropertyTreeWidget::UpdateROIFilter()
{
  if (!m_group)
    return;
  GridFilterByROI* filter = qobject_cast<GridFilterByROI*>(sender());
  if (!filter)
    if (auto* roi = qobject_cast<ROI*>(sender()))
      filter = qobject_cast<GridFilterByROI*>(m_group->GetROIFilter(roi));
  if (!filter || !filter->GetROI())
    return;
  for (int i = 0; i < m_itemROIFilters->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemROIFilters->child(i));
    if (row && row->userData(0) == static_cast<void*>(filter))
      ShowROIFilter(row, filter);
  }
}

// ---------------------------------------------------------------- Edits

void GridPropertyTreeWidget::OnName(const QString& name)
{
  // A NameChanged that follows returns to UpdateName, whose muted write ends the round trip.
  if (m_group)
    m_group->SetName(name);
}

void GridPropertyTreeWidget::OnVisibility(int n)
{
  if (m_group)
    m_group->Show(n > 0);
}

// The group takes both limits at once, so the one not edited is read back first: with 10 to 200,
// setting Low to 25 passes 25 and 200. The last argument is true when the view's unit is 1, the
// one shown in mm.
void GridPropertyTreeWidget::OnLengthThreshold(double v)
{
  TrackWindow* view = GetTrackWindow();
  if (!m_group || !view)
    return;
  double th[2] = {0, 0};
  m_group->GetLengthThreshold(th);
  if (sender() == m_itemLengthLow)
    th[0] = v;
  else if (sender() == m_itemLengthHigh)
    th[1] = v;
  m_group->SetLengthThreshold(th[0], th[1], view->GetLengthUnit() == 1);
}

void GridPropertyTreeWidget::OnSliceFilterSlice(int n)
{
  if (auto* filter = qobject_cast<GridFilterBySlice*>(SenderFilter()))
    filter->SetSlice(n - 1);
}

void GridPropertyTreeWidget::OnEnableSliceFilter(bool on)
{
  if (GridFilter* filter = SenderFilter())
    filter->SetEnabled(on);
}

void GridPropertyTreeWidget::OnSliceFilterThickness(int n)
{
  if (auto* filter = qobject_cast<GridFilterBySlice*>(SenderFilter()))
    filter->SetThickness(n);
}

void GridPropertyTreeWidget::OnSliceFilterFrameVisibility(int n)
{
  if (auto* filter = qobject_cast<GridFilterBySlice*>(SenderFilter()))
  {
    filter->SetFrameVisibility(n);
    // The frame has no signal of its own: the view draws it at its next prop rebuild.
    if (TrackWindow* view = GetTrackWindow())
      view->UpdateView();
  }
}

void GridPropertyTreeWidget::OnSliceFilterTestMode(int n)
{
  if (auto* filter = qobject_cast<GridFilterBySlice*>(SenderFilter()))
    filter->SetTestMode(n);
}

void GridPropertyTreeWidget::OnROIFilterTestMode(int n)
{
  if (auto* filter = qobject_cast<GridFilterByROI*>(SenderFilter()))
    filter->SetTestMode(n);
}

void GridPropertyTreeWidget::OnEnableROIFilter(bool on)
{
  if (GridFilter* filter = SenderFilter())
    filter->SetEnabled(on);
}

void GridPropertyTreeWidget::OnRemoveROIFilter()
{
  auto* action = qobject_cast<QAction*>(sender());
  // A filter removed while the menu was open is no longer found. A non-null result also means
  // m_group is set, so the call needs no check of its own.
  if (GridFilter* filter = action ? GroupFilter(Address(action->data())) : nullptr)
    m_group->RemoveFilter(filter);
}

// The action's checked state is ignored; the group decides from its own filters whether the ROI is
// added or removed.
void GridPropertyTreeWidget::OnToggleROIFilter(bool)
{
  auto* action = qobject_cast<QAction*>(sender());
  TrackWindow* view = GetTrackWindow();
  if (!action || !view || !m_group)
    return;
  // The address is matched against the view's current ROIs before use, so an entry for an ROI that
  // is gone does nothing.
  const void* p = Address(action->data());
  for (ROI* roi : view->GetROIs())
    if (static_cast<const void*>(roi) == p)
    {
      m_group->ToggleROIFilter(roi);
      return;
    }
}

void GridPropertyTreeWidget::AddROIFilterBall()
{
  TrackWindow* view = GetTrackWindow();
  if (!m_group || !view)
    return;
  // Creating the ROI calls into the view, which may change the current group. The local pointer
  // keeps the group the user chose, and turns null if that group is deleted meanwhile.
  QPointer<GridGroup> group = m_group;
  ROI* roi = view->ROINewBall();
  if (roi && group)
    group->AddFilter(std::make_unique<GridFilterByROI>(roi));
}

void GridPropertyTreeWidget::AddROIFilterDisk()
{
  TrackWindow* view = GetTrackWindow();
  if (!m_group || !view)
    return;
  // Held across the call for the same reason as in AddROIFilterBall.
  QPointer<GridGroup> group = m_group;
  ROI* roi = view->ROINewDisk();
  if (roi && group)
    group->AddFilter(std::make_unique<GridFilterByROI>(roi));
}

// ---------------------------------------------------------------- Menu

std::unique_ptr<QMenu> GridPropertyTreeWidget::CreateContextMenu(const QPoint& pos)
{
  TrackWindow* view = GetTrackWindow();
  if (!m_group || !view)
    return nullptr;
  QTreeWidgetItem* item = itemAt(pos);
  auto menu = std::make_unique<QMenu>(this);
  // The entries depend on the row hit: the ROI heading offers toggling and adding, an ROI filter
  // row offers removal, and anything else falls through to the editor hint.
  if (item && item == m_itemROIFilters)
  {
    if (!view->GetROIs().isEmpty())
    {
      QMenu* sub = menu->addMenu(tr("Toggle Existing ROI"));
      for (ROI* roi : view->GetROIs())
      {
        QAction* act = sub->addAction(roi->CreateIcon(), roi->GetName());
        act->setData(Reference(roi));
        act->setCheckable(true);
        // Set before the connection, as setChecked emits toggled and would otherwise toggle the
        // filter just by building the menu.
        act->setChecked(m_group->HasROI(roi));
        connect(act, &QAction::toggled, this, &GridPropertyTreeWidget::OnToggleROIFilter);
      }
      menu->addSeparator();
    }
    connect(menu->addAction(tr("Add New ROI Sphere")), &QAction::triggered, this,
            &GridPropertyTreeWidget::AddROIFilterBall);
    connect(menu->addAction(tr("Add New ROI Disk")), &QAction::triggered, this,
            &GridPropertyTreeWidget::AddROIFilterDisk);
  }
  else if (item && item->parent() == m_itemROIFilters)
  {
    auto* row = TreeWidgetItem::FromItem(item);
    QAction* act = menu->addAction(tr("Remove"));
    // Stores the filter's address, not the row, because a refresh can delete the row. A null
    // reference is turned away by GroupFilter.
    act->setData(Reference(row ? row->userData(0) : nullptr));
    connect(act, &QAction::triggered, this, &GridPropertyTreeWidget::OnRemoveROIFilter);
  }
  if (menu->actions().isEmpty())
    menu->addAction(ShowEditorHintAction());
  return menu;
}

void GridPropertyTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  // exec returns only once the menu is closed, so the menu outlives the slots its actions trigger
  // and is deleted at the end of this block.
  if (std::unique_ptr<QMenu> menu = CreateContextMenu(viewport()->mapFrom(this, event->pos())))
    menu->exec(event->globalPos());
}
