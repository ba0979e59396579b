/*
 * Builds a tree of editable rows for the settings of the track window and keeps the two in step.
 * Reset creates the rows once, fills them from the view and connects their signals to its setters.
 * Changes made elsewhere come back through the Update methods, which block a row's signals or take
 * off its connection while writing, so that a refresh is not sent back as a user's edit. The rows
 * under Coordinate and Lighting are found by child position, so their order of creation matters.
 */
#include "SettingsTreeWidget.h"

#include "LookUpTable.h"
#include "MainWindow.h"
#include "ROI.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

namespace
{
const QStringList& OffOn()
{
  static const QStringList texts{"Off", "On"};
  return texts;
}
const QStringList& MappingTexts()
{
  // The position in the list is the direction vector number of the look-up table: 2 shows as "XYZ
  // -> GBR". Reordering the texts would mislabel the mappings.
  static const QStringList texts{"XYZ -> RGB", "XYZ -> RBG", "XYZ -> GBR",
                                 "XYZ -> GRB", "XYZ -> BRG", "XYZ -> BGR"};
  return texts;
}
const QStringList& MarkerTexts()
{
  static const QStringList texts{"Off", "Cube", "Arrow", "Cube and Arrow"};
  return texts;
}
const QStringList& UnitTexts()
{
  static const QStringList texts{"voxel", "mm"};
  return texts;
}
QString EntryText(const QStringList& texts, int n)
{
  // A number outside the list gives an empty text instead of an invalid access: with the four
  // marker texts, 3 gives "Cube and Arrow" and 4 gives nothing.
  return n >= 0 && n < texts.size() ? texts[n] : QString();
}
auto SelectionChanged = qOverload<int>(&TreeWidgetItem::selectionChanged);
// valueChanged has an int and a double form, so its plain address would be ambiguous in connect.
auto ValueChangedDouble = qOverload<double>(&TreeWidgetItem::valueChanged);
} // namespace

SettingsTreeWidget::SettingsTreeWidget(QWidget* parent) : TreeWidget(parent, "SettingsWidget")
{
  if (TrackWindow* view = GetTrackWindow())
  {
    // The lambda takes no arguments, so one handler serves signals with different ones. Each of
    // these changes can alter the names, icons or positions in the landmark lists, which are
    // therefore rebuilt whole.
    auto update = [this] { UpdateCoordinate(); };
    connect(view, &TrackView::CoordinateLandmarkChanged, this, update);
    connect(view, &TrackView::ROIColorChanged, this, update);
    connect(view, &TrackView::ROIAdded, this, update);
    connect(view, &TrackView::ROIDeleted, this, update);
    connect(view, &TrackView::CoordinateAnnotationChanged, this,
            &SettingsTreeWidget::UpdateCoordinateAnnotation);
    connect(view, &TrackView::LengthUnitChanged, this, &SettingsTreeWidget::UpdateLengthUnit);
    connect(view, &TrackView::LutDirectionVectorChanged, this, [this](int) { UpdateDirectionVector(); });
  }
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    connect(window, &MainWindow::FileOpened, this, [this](bool) { UpdateCoordinate(); });
  Reset();
}

SettingsTreeWidget::~SettingsTreeWidget()
{
  // The rows still exist here, since the base class deletes them after this body. They are null if
  // Reset found no view. The keys must be the ones Reset passes to isExpanded.
  if (m_itemCoordinate)
    m_mapExpand["Coordinate"] = m_itemCoordinate->isExpanded();
  if (m_itemRender)
    m_mapExpand["Render"] = m_itemRender->isExpanded();
  if (m_itemLight)
    m_mapExpand["Light"] = m_itemLight->isExpanded();
}

TreeWidgetItem* SettingsTreeWidget::AddRow(QTreeWidgetItem* parent, const QString& label)
{
  auto* item = parent ? new TreeWidgetItem(parent) : new TreeWidgetItem(this);
  item->setColumn(0, label);
  return item;
}

TreeWidgetItem* SettingsTreeWidget::AddComboRow(QTreeWidgetItem* parent, const QString& label,
                                                const QStringList& texts, int value)
{
  TreeWidgetItem* item = AddRow(parent, label);
  item->setEditor(1, EditorTypeComboBox, {{"ItemText", texts}});
  // Callers connect the row only after this returns, so the initial value does not reach the
  // setter.
  item->setColumn(1, EntryText(texts, value), value);
  return item;
}

TreeWidgetItem* SettingsTreeWidget::AddSliderRow(QTreeWidgetItem* parent, const QString& label,
                                                 double minimum, double maximum, double step)
{
  // Only the range and step are set here; the caller has to fill in the value, directly or through
  // UpdateLight.
  TreeWidgetItem* item = AddRow(parent, label);
  item->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                  {{"Range", QVariantList{minimum, maximum}}, {"SingleStep", step}});
  return item;
}

void SettingsTreeWidget::Reset()
{
  TrackWindow* view = GetTrackWindow();
  // A tree that already has rows is left as it is, so a second call neither duplicates rows and
  // connections nor refreshes values.
  if (!view || topLevelItemCount() > 0)
    return;

  m_itemAnnotation =
      AddComboRow(nullptr, tr("Enable Object Annotation"), OffOn(), view->IsAnnotationShown() ? 1 : 0);
  connect(m_itemAnnotation, SelectionChanged, view, &TrackView::ShowAnnotation);

  m_itemAnnotationScale = AddSliderRow(nullptr, tr("Annotation Scale"), 0, 10, 0.1);
  // The start value is fixed, not read from the view, and is set before the connection, so objects
  // keep their own scale until the row is edited.
  m_itemAnnotationScale->setColumn(1, "0.75", 0.75);
  connect(m_itemAnnotationScale, ValueChangedDouble, this, &SettingsTreeWidget::OnAnnotationScaleChanged);

  m_itemCoordinate = AddRow(nullptr, tr("Coordinate"));
  // The child order is a contract: 0 to 2 are the landmarks, 3 is the colour mapping and 4 the
  // annotation. UpdateCoordinate, UpdateDirectionVector, UpdateCoordinateAnnotation and
  // SetCoordinateLandmark all rely on these positions.
  AddRow(m_itemCoordinate, "000");
  AddRow(m_itemCoordinate, "100");
  AddRow(m_itemCoordinate, "##0");
  AddRow(m_itemCoordinate, tr("Color Mapping"));
  TreeWidgetItem* marker = AddRow(m_itemCoordinate, tr("Annotation"));
  marker->setEditor(1, EditorTypeComboBox, {{"ItemText", MarkerTexts()}});
  connect(marker, SelectionChanged, view, &TrackView::SetCoordinateAnnotation);
  // This call and the next also make the connections of their rows, which is why Reset connects
  // only the annotation row itself.
  UpdateCoordinate();
  UpdateDirectionVector();
  UpdateCoordinateAnnotation(view->GetCoordinateAnnotation());
  m_itemCoordinate->setExpanded(isExpanded("Coordinate"));

  m_itemRender = AddRow(nullptr, tr("Render"));
  m_itemLight = AddRow(m_itemRender, tr("Lighting"));
  // The light setters take a trailing redraw flag: connected through lambdas.
  connect(AddSliderRow(m_itemLight, tr("Overall"), 0, 1, 0.01), ValueChangedDouble, view,
          [view](double d) { view->SetKeyLightIntensity(d); });
  connect(AddSliderRow(m_itemLight, tr("Head"), 0, 1, 0.01), ValueChangedDouble, view,
          [view](double d) { view->SetHeadLightIntensity(d); });
  connect(AddSliderRow(m_itemLight, tr("Fill"), 0, 1, 0.01), ValueChangedDouble, view,
          [view](double d) { view->SetFillLightIntensity(d); });
  connect(AddSliderRow(m_itemLight, tr("Back"), 0, 1, 0.01), ValueChangedDouble, view,
          [view](double d) { view->SetBackLightIntensity(d); });
  UpdateLight();
  m_itemLight->setExpanded(isExpanded("Light"));

  connect(AddComboRow(m_itemRender, tr("Anti-aliasing"), OffOn(), view->GetAntialiasing() ? 1 : 0),
          SelectionChanged, view, [view](int n) { view->SetAntialiasing(n); });
  TreeWidgetItem* force =
      AddComboRow(m_itemRender, tr("Force Render"), OffOn(), view->GetForceRender() ? 1 : 0);
  force->setWhatsThis(
      tr("Force Render\nForce re-rendering of the track group everytime it is re-filtered. It will "
         "slow down interactivity with large data set."));
  connect(force, SelectionChanged, view, &TrackView::SetForceRender);

  TreeWidgetItem* stereo = AddRow(m_itemRender, tr("Stereo Pair Angle"));
  stereo->setEditor(1, EditorTypeSpinBox,
                    {{"Range", QVariantList{-90, 90}}, {"SingleStep", 1}, {"Suffix", "  degree"}});
  // The text repeats the editor's suffix, while the value stays a bare number for editing.
  stereo->setColumn(1, QString("%1  degree").arg(view->GetStereoPairAngle()), view->GetStereoPairAngle());
  connect(stereo, qOverload<int>(&TreeWidgetItem::valueChanged), view, &RenderWindow::SetStereoPairAngle);

  connect(AddComboRow(m_itemRender, tr("Hide Long Segments"), OffOn(),
                      view->GetHideLongSegmentsDefault() ? 1 : 0),
          SelectionChanged, view, [view](int n) { view->SetHideLongSegments(n); });

  TreeWidgetItem* cut = AddRow(m_itemRender, tr("Cut Plane"));
  cut->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                 {{"Range", QVariantList{0.0, 1.0}}, {"Decimals", 3}, {"SingleStep", 0.001}});
  cut->setColumn(1, QString::number(view->GetCutPlaneRatio(), 'g', 6), view->GetCutPlaneRatio());
  connect(cut, ValueChangedDouble, view, &TrackView::SetCutPlaneRatio);
  m_itemRender->setExpanded(isExpanded("Render"));

  m_itemLengthUnit = AddRow(nullptr, tr("Length Unit"));
  connect(m_itemLengthUnit, SelectionChanged, view, &TrackView::SetLengthUnit);
  UpdateLengthUnit(view->GetLengthUnit());
}

void SettingsTreeWidget::UpdateLengthUnit(int unit)
{
  if (!m_itemLengthUnit)
    return;
  // The row is connected to SetLengthUnit, and the view's LengthUnitChanged leads back here;
  // blocking breaks that circle. The former state is restored, not simply cleared, so a block set
  // by a caller survives.
  const bool blocked = m_itemLengthUnit->blockSignals(true);
  m_itemLengthUnit->setColumn(1, EntryText(UnitTexts(), unit), unit);
  m_itemLengthUnit->setEditor(1, EditorTypeComboBox, {{"ItemText", UnitTexts()}});
  m_itemLengthUnit->blockSignals(blocked);
}

QIcon SettingsTreeWidget::IconOf(const int* rgb, bool opaque)
{
  // Packs the flag above three 16-bit colour fields: opaque red (255, 0, 0) gives 0x100FF00000000.
  // The flag keeps an opaque black icon apart from the one used for "Default".
  const quint64 key = (quint64(opaque) << 48) | (quint64(rgb[0] & 0xffff) << 32) |
                      (quint64(rgb[1] & 0xffff) << 16) | quint64(rgb[2] & 0xffff);
  auto it = m_icons.find(key);
  if (it == m_icons.end())
    it = m_icons.insert(key, ROI::CreateIcon(rgb, opaque));
  return it.value();
}

void SettingsTreeWidget::UpdateCoordinate()
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_itemCoordinate)
    return;
  const QList<ROI*>& rois = view->GetROIs();
  QStringList texts;
  QVariantList icons, data;
  for (ROI* roi : rois)
  {
    // Components are scaled from 0..1 and truncated: 0.5 becomes 127.
    const int rgb[3] = {int(roi->m_dColor[0] * 255), int(roi->m_dColor[1] * 255),
                        int(roi->m_dColor[2] * 255)};
    icons << IconOf(rgb, true);
    texts << roi->GetName();
    data << QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(roi));
  }
  const int black[3] = {0, 0, 0};
  // "Default" comes last, at position rois.size(), so the three lists have one entry more than
  // there are ROIs. SetCoordinateLandmark reads that position as no landmark.
  icons << IconOf(black, false);
  texts << tr("Default");
  data << QVariant();
  const QVariantMap options{{"ItemText", texts}, {"ItemIcon", icons}, {"ItemData", data}};

  for (int i = 0; i < 3 && i < m_itemCoordinate->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemCoordinate->child(i));
    if (!row)
      continue;
    // The three landmark rows appear only once there are at least three ROIs.
    row->setHidden(rois.size() <= 2);
    // Without this, rewriting the row could set the landmark anew, and each refresh would add
    // another connection. On the first call there is nothing to remove, which does no harm.
    disconnect(row, SelectionChanged, this, &SettingsTreeWidget::SetCoordinateLandmark);
    // Compared by pointer only: a landmark whose ROI is being deleted is no longer listed.
    ROI* landmark = view->GetCoordinateLandmark(i);
    int position = landmark ? view->GetROIIndex(landmark) : -1;
    // No landmark, or one no longer listed, selects "Default": with three ROIs the position
    // becomes 3, which is still a valid index into the lists.
    if (position < 0 || position >= rois.size())
      position = rois.size();
    row->setColumn(1, texts[position], position);
    row->setIcon(1, icons[position].value<QIcon>());
    row->setEditor(1, EditorTypeComboBox, options);
    connect(row, SelectionChanged, this, &SettingsTreeWidget::SetCoordinateLandmark);
  }
}

void SettingsTreeWidget::UpdateDirectionVector()
{
  TrackWindow* view = GetTrackWindow();
  // Fewer than four children means that the mapping row does not exist. Without a look-up table
  // there is no number to show, and the row is left untouched.
  if (!view || !m_itemCoordinate || m_itemCoordinate->childCount() < 4 || !view->GetLookUpTable())
    return;
  auto* row = TreeWidgetItem::FromItem(m_itemCoordinate->child(3));
  if (!row)
    return;
  // Taken off while the row is written and put back at the end, so the row holds one such
  // connection however often this runs.
  disconnect(row, SelectionChanged, view, &TrackView::SetLutDirectionVector);
  row->setEditor(1, EditorTypeComboBox, {{"ItemText", MappingTexts()}});
  const int n = view->GetLookUpTable()->GetDirectionVector();
  row->setColumn(1, EntryText(MappingTexts(), n), n);
  connect(row, SelectionChanged, view, &TrackView::SetLutDirectionVector);
}

void SettingsTreeWidget::UpdateCoordinateAnnotation(int kind)
{
  if (!m_itemCoordinate || m_itemCoordinate->childCount() < 5)
    return;
  auto* row = TreeWidgetItem::FromItem(m_itemCoordinate->child(4));
  if (!row)
    return;
  const bool blocked = row->blockSignals(true);
  row->setColumn(1, EntryText(MarkerTexts(), kind), kind);
  row->blockSignals(blocked);
}

void SettingsTreeWidget::UpdateLight()
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !m_itemLight)
    return;
  // The order must match the rows made in Reset: Overall shows the key light, followed by head,
  // fill and back.
  const double values[4] = {view->GetKeyLightIntensity(), view->GetHeadLightIntensity(),
                            view->GetFillLightIntensity(), view->GetBackLightIntensity()};
  for (int i = 0; i < 4 && i < m_itemLight->childCount(); ++i)
  {
    auto* row = TreeWidgetItem::FromItem(m_itemLight->child(i));
    if (!row)
      continue;
    const bool blocked = row->blockSignals(true);
    row->setColumn(1, QString::number(values[i]), values[i]);
    row->blockSignals(blocked);
  }
}

void SettingsTreeWidget::SetCoordinateLandmark(int position)
{
  TrackWindow* view = GetTrackWindow();
  // The three landmark rows share this slot, so the sender tells which one changed. A direct call
  // has no sender and does nothing.
  auto* row = qobject_cast<TreeWidgetItem*>(sender());
  if (!view || !row || !m_itemCoordinate)
    return;
  const int index = m_itemCoordinate->indexOfChild(row);
  if (index < 0 || index > 2)
    return;
  const QList<ROI*>& rois = view->GetROIs();
  // The position is looked up in the view's present list, so it fits the combo box only if
  // UpdateCoordinate has run since the list last changed. With three ROIs, 0 to 2 pick one and 3
  // passes null.
  view->SetCoordinateLandmark(index, position >= 0 && position < rois.size() ? rois[position] : nullptr);
}

void SettingsTreeWidget::OnAnnotationScaleChanged(double scale)
{
  TrackWindow* view = GetTrackWindow();
  if (!view)
    return;
  // Reaches only the objects present now; one added later does not get the scale from this call.
  // The view is drawn once, after all of them are set.
  for (TrackGroup* tg : view->GetTrackGroups())
    tg->SetAnnotationScale(scale);
  for (ROI* roi : view->GetROIs())
    roi->SetAnnotationScale(scale);
  view->Render();
}

std::unique_ptr<QMenu> SettingsTreeWidget::CreateContextMenu(const QPoint&, const QPoint&)
{
  // The menu has both a parent and a unique_ptr; deleting it through the pointer first detaches it
  // from the parent, so it is not deleted twice.
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(ShowEditorHintAction());
  return menu;
}

void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  std::unique_ptr<QMenu> menu = CreateContextMenu(event->globalPos(), event->pos());
  // exec returns only when the menu closes, so the menu outlives the user's choice and is deleted
  // on return.
  menu->exec(event->globalPos());
}
