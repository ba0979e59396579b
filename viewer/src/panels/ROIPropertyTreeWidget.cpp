/*
 * Shows the properties of the current ROI and passes edits on to the view or the ROI. The view's
 * signals drive the rows: UpdateROI switches to another ROI and fills everything, and later
 * signals refresh single rows. UpdateType decides which rows are visible, and several refreshes
 * and edits check the ROI's kind again for themselves. Refreshes ignore an ROI that is not the
 * current one, and they block the edited row's signals so that showing a value is not taken for an
 * edit. Grouped rows find their axis or bound by child position, so the order in which Initialize
 * adds them matters.
 */
#include "ROIPropertyTreeWidget.h"

#include "ImageData.h"
#include "MainWindow.h"
#include "ROI.h"
#include "Segmentation.h"
#include "SegmentationPropertyTreeWidget.h"
#include "TrackDoc.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QFileInfo>
#include <QMenu>
#include <QSignalBlocker>

#include <vtkFollower.h>

#include <algorithm>
#include <cmath>

namespace
{
const QStringList& OffOn()
{
  static const QStringList texts{"Off", "On"};
  return texts;
}

QString KindName(int kind)
{
  // The kind is used directly as the index, so the names must stay in the order of the kind
  // constants' values. A kind outside the list gives an empty name.
  static const QStringList names{QObject::tr("From Image"),
                                 QObject::tr("Sphere"),
                                 QObject::tr("Disk"),
                                 QObject::tr("Hand Draw"),
                                 QObject::tr("From Segmentation"),
                                 QObject::tr("From Grid")};
  return kind >= 0 && kind < names.size() ? names[kind] : QString();
}

// The kinds a Type row offers to turn an ROI of this kind into.
QStringList TypeEntries(int kind)
{
  // SetType interprets the chosen index by the same grouping of kinds, so the entries here and the
  // cases there must change together. A grid ROI is offered its own kind alone.
  switch (kind)
  {
  case ROITypeFromImage:
    return {QObject::tr("From Image"), QObject::tr("Hand Draw")};
  case ROITypeFromSegmentation:
    return {QObject::tr("From Segmentation"), QObject::tr("Hand Draw")};
  case ROITypeFromGrid:
    return {QObject::tr("From Grid")};
  default:
    return {QObject::tr("Sphere"), QObject::tr("Disk")};
  }
}

bool IsBall(int kind)
{
  // The two kinds described by a centre and a radius. UpdateType and UpdateStats both rely on this
  // test, so they agree on when the statistics are hidden.
  return kind == ROITypeSphere || kind == ROITypeDisk;
}

// "[a, b]" in the general format with six significant digits.
QString PairText(double a, double b)
{
  return QString("[%1, %2]").arg(a).arg(b);
}

// The row signals are overloaded by argument type, and connect needs one overload picked for it.
auto ValueChangedInt = qOverload<int>(&TreeWidgetItem::valueChanged);
auto ValueChangedDouble = qOverload<double>(&TreeWidgetItem::valueChanged);
auto SelectionChangedInt = qOverload<int>(&TreeWidgetItem::selectionChanged);
} // namespace

ROIPropertyTreeWidget::ROIPropertyTreeWidget(QWidget* parent) : TreeWidget(parent, "ROIPropertyWidget")
{
  setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
  Initialize();
}

ROIPropertyTreeWidget::~ROIPropertyTreeWidget()
{
  // The open or closed state of the groups is stored while the rows still exist; the base class
  // deletes them after this body. The keys must match those Initialize passes to isExpanded.
  m_mapExpand["Stats"] = m_itemStats->isExpanded();
  m_mapExpand["Threshold"] = m_itemThreshold->isExpanded();
  m_mapExpand["Center"] = m_itemCenter->isExpanded();
  m_mapExpand["AngleThreshold"] = m_itemAngleThreshold->isExpanded();
  m_mapExpand["Normal"] = m_itemNormal->isExpanded();
}

TreeWidgetItem* ROIPropertyTreeWidget::AddRow(TreeWidgetItem* parent, const QString& text)
{
  auto* item = parent ? new TreeWidgetItem(parent) : new TreeWidgetItem(this);
  item->setColumn(0, text);
  return item;
}

void ROIPropertyTreeWidget::SetRangeEditor(TreeWidgetItem* row, double minimum, double maximum, double step)
{
  row->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                 {{"Range", QVariantList{minimum, maximum}}, {"SingleStep", step}});
}

void ROIPropertyTreeWidget::Initialize()
{
  m_roiCurrent = nullptr;
  // The view's signals are connected before the rows are made, which is harmless as long as
  // nothing here makes the view emit: the refresh slots write to rows without null checks.
  ConnectView();
  TrackWindow* view = GetTrackWindow();

  m_itemName = AddRow(nullptr, tr("Name"));
  m_itemName->setEditor(1, EditorTypeLineEdit);
  connect(m_itemName, &TreeWidgetItem::textChanged, this, &ROIPropertyTreeWidget::OnName);

  m_itemVisibility = AddRow(nullptr, tr("Visibility"));
  m_itemVisibility->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  // The view is the context object of the connection, so Qt drops the connection when the view is
  // destroyed and the captured pointer is not used afterwards. The radius, grid and opacity rows
  // work the same way.
  if (view)
    connect(m_itemVisibility, SelectionChangedInt, view, [view](int v) { view->SetROIVisibility(v); });

  m_itemAnnotation = AddRow(nullptr, tr("Annotation"));
  m_itemAnnotation->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  connect(m_itemAnnotation, SelectionChangedInt, this, &ROIPropertyTreeWidget::OnAnnotationVisibilityChanged);

  m_itemType = AddRow(nullptr, tr("Type"));
  // The combo entries depend on the ROI's kind, so UpdateType sets the editor instead of this
  // method.
  connect(m_itemType, SelectionChangedInt, this, &ROIPropertyTreeWidget::SetType);

  m_itemCenter = AddRow(nullptr, tr("Center"));
  // The rows are added in axis order because SetCenter takes the child position as the index into
  // the voxel position. Their ranges need the image size and are set in UpdateROI.
  for (const char* axis : {"x", "y", "z"})
    connect(AddRow(m_itemCenter, axis), ValueChangedInt, this, &ROIPropertyTreeWidget::SetCenter);

  m_itemRadius = AddRow(nullptr, tr("Radius"));
  if (view)
    connect(m_itemRadius, ValueChangedDouble, view, [view](double r) { view->SetROIRadius(r); });

  m_itemThreshold = AddRow(nullptr, tr("Threshold"));
  // Low becomes child 0 and High child 1, the same order as in the ROI's threshold pair.
  for (const QString& bound : {tr("Low"), tr("High")})
    connect(AddRow(m_itemThreshold, bound), ValueChangedDouble, this, &ROIPropertyTreeWidget::SetThreshold);

  m_itemNormal = AddRow(nullptr, tr("Normal"));
  for (const char* axis : {"x", "y", "z"})
  {
    TreeWidgetItem* row = AddRow(m_itemNormal, axis);
    // The components of a unit vector lie between -1 and 1. Three decimals match the precision to
    // which UpdateNormal cuts the values.
    row->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                   {{"Range", QVariantList{-1.0, 1.0}}, {"SingleStep", 0.05}, {"Decimals", 3}});
    connect(row, ValueChangedDouble, this, &ROIPropertyTreeWidget::SetNormal);
  }

  m_itemAngleThreshold = AddRow(nullptr, tr("Angle Threshold"));
  for (const QString& bound : {tr("Low"), tr("High")})
  {
    TreeWidgetItem* row = AddRow(m_itemAngleThreshold, bound);
    // This range does not depend on the ROI, so unlike the image threshold it is set once and
    // UpdateROI leaves it alone.
    SetRangeEditor(row, 0, 90, 1);
    connect(row, ValueChangedDouble, this, &ROIPropertyTreeWidget::SetAngleThreshold);
  }

  m_itemForGrid = AddRow(nullptr, tr("For Grid"));
  m_itemForGrid->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  m_itemForGrid->setColumn(1, "Off", 0);
  if (view)
    connect(m_itemForGrid, SelectionChangedInt, view, [view](int n) { view->SetROIForGrid(n); });

  m_itemColor = AddRow(nullptr, tr("Color"));
  m_itemColor->setEditor(1, EditorTypeColorComboBox);
  connect(m_itemColor, &TreeWidgetItem::colorChanged, this, &ROIPropertyTreeWidget::OnColorChanged);

  m_itemLabel = AddRow(nullptr, tr("Label"));
  // The variant overload is used because OnLabelSelection needs the label number carried by the
  // entry, not the entry's position in the list.
  connect(m_itemLabel, qOverload<const QVariant&>(&TreeWidgetItem::selectionChanged), this,
          &ROIPropertyTreeWidget::OnLabelSelection);

  m_itemOpacity = AddRow(nullptr, tr("Opacity"));
  SetRangeEditor(m_itemOpacity, 0, 1, 0.1);
  if (view)
    connect(m_itemOpacity, ValueChangedDouble, view, [view](double o) { view->SetROIOpacity(o); });

  const QStringList renderAs{tr("Smoothed Surface"), tr("Raw Blocks")};
  m_itemRenderAs = AddRow(nullptr, tr("Render As"));
  m_itemRenderAs->setEditor(1, EditorTypeComboBox, {{"ItemText", renderAs}});
  m_itemRenderAs->setColumn(1, renderAs[0], 0);
  connect(m_itemRenderAs, SelectionChangedInt, this, &ROIPropertyTreeWidget::OnRenderAsChanged);

  m_itemStats = AddRow(nullptr, tr("Stats"));
  // The voxel count has to be child 0: UpdateStats writes the count there and puts image i at
  // child i + 1.
  AddRow(m_itemStats, tr("Voxel Count"))->setEditor(1, EditorTypeSelectableText);

  m_itemCenter->setExpanded(isExpanded("Center"));
  m_itemThreshold->setExpanded(isExpanded("Threshold"));
  m_itemNormal->setExpanded(isExpanded("Normal"));
  m_itemAngleThreshold->setExpanded(isExpanded("AngleThreshold"));
  m_itemStats->setExpanded(isExpanded("Stats"));
}

void ROIPropertyTreeWidget::ConnectView()
{
  TrackWindow* view = GetTrackWindow();
  // Without a view the rows are still built, but nothing fills them, and the edits that go through
  // the view return early.
  if (!view)
  {
    qDebug() << "ROIPropertyTreeWidget::Initialize(): no 3-D view found; the tree follows no ROI";
    return;
  }
  connect(view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this, &ROIPropertyTreeWidget::UpdateROI);
  connect(view, &TrackView::ROIAngleThresholdChanged, this, &ROIPropertyTreeWidget::UpdateAngleThreshold);
  connect(view, &TrackView::ROIMoved, this, &ROIPropertyTreeWidget::UpdateCenter);
  connect(view, &TrackView::ROIThresholdChanged, this, &ROIPropertyTreeWidget::UpdateThreshold);
  connect(view, &TrackView::ROINormalChanged, this, &ROIPropertyTreeWidget::UpdateNormal);
  connect(view, &TrackView::ROIRadiusChanged, this, &ROIPropertyTreeWidget::UpdateRadius);
  connect(view, &TrackView::ROITypeChanged, this, &ROIPropertyTreeWidget::UpdateType);
  // The angle and normal refreshes do nothing for kinds other than a disk, so their rows can be
  // out of date when an ROI becomes one. A change of kind therefore refreshes them as well. Qt
  // calls the slots in the order they were connected, so UpdateType runs first.
  connect(view, &TrackView::ROITypeChanged, this, &ROIPropertyTreeWidget::UpdateAngleThreshold);
  connect(view, &TrackView::ROITypeChanged, this, &ROIPropertyTreeWidget::UpdateNormal);
  connect(view, &TrackView::ROIStatsChanged, this, &ROIPropertyTreeWidget::UpdateStats);
  connect(view, &TrackView::ROIVisibilityChanged, this, &ROIPropertyTreeWidget::UpdateVisibility);
}

ROI* ROIPropertyTreeWidget::CurrentForSender() const
{
  if (!m_roiCurrent)
    return nullptr;
  // For slots whose signal does not name its ROI. A direct call or a signal from the view or a row
  // yields the current ROI; a signal from another ROI yields null. This matters because a former
  // ROI is not disconnected when the current one changes, and queued signals can arrive late.
  auto* from = qobject_cast<ROI*>(sender());
  return from && from != m_roiCurrent ? nullptr : m_roiCurrent.data();
}

int ROIPropertyTreeWidget::SenderIndex(TreeWidgetItem* parentRow) const
{
  auto* row = qobject_cast<TreeWidgetItem*>(sender());
  // Gives the position of the sending row within the group, or -1 when the sender is not a row or
  // belongs to another group. Callers must reject -1 before indexing.
  if (!row || row->parent() != parentRow)
    return -1;
  return parentRow->indexOfChild(row);
}

// ---------------------------------------------------------------- Showing an ROI

void ROIPropertyTreeWidget::UpdateROI(ROI* roi)
{
  // Announcing the ROI already shown again costs nothing. The guarded pointer becomes null when an
  // ROI is destroyed, so a new ROI at the same address still counts as a change.
  if (roi == m_roiCurrent)
    return;
  // Set before the refreshes below, since each of them compares its ROI with this pointer. For
  // null the rows keep their last contents and edits find no ROI.
  m_roiCurrent = roi;
  if (!roi)
    return;
  // An ROI that was current earlier may still be connected to this tree. Dropping those
  // connections first keeps the ones made at the end from doubling.
  roi->disconnect(this);
  CloseAllEditors();

  UpdateName(roi->GetName());
  UpdateVisibility(roi, roi->IsVisible() ? 1 : 0);
  UpdateAnnotationVisibility(roi, roi->GetAnnotationActor()->GetVisibility());
  UpdateType(roi, roi->m_nType);

  for (int i = 0; i < 3; ++i)
  {
    auto* axis = TreeWidgetItem::FromItem(m_itemCenter->child(i));
    // Positions are shown from 1, so an axis with 256 voxels gets the range 1 to 256.
    axis->setEditor(1, EditorTypeSpinBoxSlider,
                    {{"Range", QVariantList{1, roi->m_nDim[i]}}, {"SingleStep", 1}});
  }
  UpdateCenter(roi);

  // The largest radius is half the shortest side: a volume of 256 x 256 x 150 voxels allows up to
  // 75.
  const int smallest = std::min({roi->m_nDim[0], roi->m_nDim[1], roi->m_nDim[2]});
  SetRangeEditor(m_itemRadius, 0.1, 0.5 * smallest, 0.25);
  UpdateRadius(roi, roi->m_dRadius);
  UpdateNormal(roi);

  // The image range and its step are kept in single precision, as the image's values are.
  const float low = float(roi->m_dMinValue);
  const float high = float(roi->m_dMaxValue);
  // The slider crosses the image range in 200 steps; values from 0 to 1000 give a step of 5.
  const float step = (high - low) / 200.0f;
  for (int i = 0; i < 2; ++i)
    SetRangeEditor(TreeWidgetItem::FromItem(m_itemThreshold->child(i)), low, high, step);
  UpdateThreshold(roi);
  UpdateAngleThreshold(roi);

  {
    // This row has no refresh method of its own, so its value is set here, blocked so that it does
    // not reach the view as an edit.
    const QSignalBlocker block(m_itemForGrid);
    m_itemForGrid->setColumn(1, OffOn()[roi->m_bForGrid ? 1 : 0], roi->m_bForGrid ? 1 : 0);
  }

  UpdateColor(QColor::fromRgbF(roi->m_dColor[0], roi->m_dColor[1], roi->m_dColor[2], 1.0));
  UpdateSegmentationLabel();
  UpdateOpacity(roi, roi->m_dOpacity);
  UpdateRenderAsBlocks(roi->m_bRenderAsBlocks);
  UpdateStats(roi);

  // Connected after the rows are filled. Queued delivery runs these slots later from the event
  // loop, by which time another ROI may be current; CurrentForSender filters that case.
  connect(roi, &ROIData::ROIDataChanged, this, &ROIPropertyTreeWidget::UpdateSegmentationLabel,
          Qt::QueuedConnection);
  connect(roi, &SceneObjectData::NameChanged, this, &ROIPropertyTreeWidget::UpdateName, Qt::QueuedConnection);
  connect(roi, &ROI::ColorChanged, this, &ROIPropertyTreeWidget::UpdateColor, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- Row refreshes

void ROIPropertyTreeWidget::UpdateName(const QString& name)
{
  if (!CurrentForSender())
    return;
  const QSignalBlocker block(m_itemName);
  m_itemName->setColumn(1, name, name);
}

void ROIPropertyTreeWidget::UpdateVisibility(ROI* roi, int nVisibility)
{
  if (!roi || roi != m_roiCurrent)
    return;
  const QSignalBlocker block(m_itemVisibility);
  // The text depends on whether the number is positive, while the number itself is kept as the
  // row's value.
  m_itemVisibility->setColumn(1, OffOn()[nVisibility > 0 ? 1 : 0], nVisibility);
}

void ROIPropertyTreeWidget::UpdateAnnotationVisibility(ROI* roi, int nVisibility)
{
  if (!roi || roi != m_roiCurrent)
    return;
  const QSignalBlocker block(m_itemAnnotation);
  m_itemAnnotation->setColumn(1, OffOn()[nVisibility > 0 ? 1 : 0], nVisibility);
}

void ROIPropertyTreeWidget::UpdateType(ROI* roi, int nType)
{
  if (!roi || roi != m_roiCurrent)
    return;
  {
    const QSignalBlocker block(m_itemType);
    m_itemType->setColumn(1, KindName(nType));
    if (nType == ROITypeHandDraw)
    {
      // A hand-drawn ROI is not turned into another kind from here.
      closePersistentEditor(m_itemType, 1);
      m_itemType->setEditor(1, EditorTypeNone);
    }
    else
    {
      // The entries and the chosen index must fit together. Disk is entry 1 of the sphere and disk
      // pair; the other kinds handled here are entry 0 of their own list.
      const QStringList entries = TypeEntries(nType);
      const int v = nType == ROITypeDisk ? 1 : 0;
      m_itemType->setColumn(1, entries[v], v);
      m_itemType->setEditor(1, EditorTypeComboBox, {{"ItemText", entries}});
    }
  }
  // The remaining lines decide which rows apply to the kind. Rows are hidden rather than removed,
  // so the member pointers stay valid and a later change of kind can show them again.
  m_itemCenter->setHidden(!IsBall(nType));
  m_itemRadius->setHidden(!IsBall(nType));
  m_itemThreshold->setHidden(nType != ROITypeFromImage);
  m_itemAngleThreshold->setHidden(nType != ROITypeDisk);
  m_itemNormal->setHidden(nType != ROITypeDisk);
  // Spheres and disks have no voxel statistics worth showing; the statistics refresh agrees.
  m_itemStats->setHidden(IsBall(nType));
  m_itemColor->setHidden(nType == ROITypeFromSegmentation);
  m_itemLabel->setHidden(nType != ROITypeFromSegmentation);
  m_itemRenderAs->setHidden(IsBall(nType));
}

void ROIPropertyTreeWidget::UpdateCenter(ROI* roi)
{
  if (!roi || roi != m_roiCurrent)
    return;
  // The shown position is the centre plus the offset, counted from 1. A centre of 40 with an
  // offset of -3 is shown as 38, and SetCenter turns 38 back into voxel 37.
  int c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = roi->m_nCenter[i] + roi->m_nOffset[i] + 1; // voxel positions are shown from 1
  m_itemCenter->setColumn(1, QString("[%1 %2 %3]").arg(c[0]).arg(c[1]).arg(c[2]));
  for (int i = 0; i < 3; ++i)
  {
    auto* axis = TreeWidgetItem::FromItem(m_itemCenter->child(i));
    // Each axis row is blocked separately because these rows, not their parent, are connected to
    // SetCenter.
    const QSignalBlocker block(axis);
    axis->setColumn(1, QString::number(c[i]), c[i]);
  }
}

void ROIPropertyTreeWidget::UpdateRadius(ROI* roi, double dRadius)
{
  // An ROI made from an image has no radius to show, and its radius row is hidden by UpdateType.
  if (!roi || roi != m_roiCurrent || roi->m_nType == ROITypeFromImage)
    return;
  const QSignalBlocker block(m_itemRadius);
  m_itemRadius->setColumn(1, QString("%1").arg(dRadius), dRadius);
}

void ROIPropertyTreeWidget::UpdateThreshold(ROI* roi)
{
  if (!roi || roi != m_roiCurrent || roi->m_nType != ROITypeFromImage)
    return;
  // The parent row shows both bounds as a summary, and the two child rows carry the editable
  // values.
  const double* t = roi->m_dImageThreshold;
  m_itemThreshold->setColumn(1, PairText(t[0], t[1]));
  for (int i = 0; i < 2; ++i)
  {
    auto* bound = TreeWidgetItem::FromItem(m_itemThreshold->child(i));
    const QSignalBlocker block(bound);
    bound->setColumn(1, QString("%1").arg(t[i]), t[i]);
  }
}

void ROIPropertyTreeWidget::UpdateAngleThreshold(ROI* roi)
{
  // Angle bounds are shown for disks alone. The slot also receives kind changes from the view, so
  // it meets other kinds in normal use.
  if (!roi || roi != m_roiCurrent || roi->m_nType != ROITypeDisk)
    return;
  const double* t = roi->m_dAngleThreshold;
  m_itemAngleThreshold->setColumn(1, PairText(t[0], t[1]));
  for (int i = 0; i < 2; ++i)
  {
    auto* bound = TreeWidgetItem::FromItem(m_itemAngleThreshold->child(i));
    const QSignalBlocker block(bound);
    bound->setColumn(1, QString("%1").arg(t[i]), t[i]);
  }
}

void ROIPropertyTreeWidget::UpdateNormal(ROI* roi)
{
  if (!roi || roi != m_roiCurrent || roi->m_nType != ROITypeDisk)
    return;
  double n[3];
  // Cut towards zero to three decimals: 0.70711 is shown as 0.707 and -0.70711 as -0.707. The ROI
  // keeps the full value, and SetNormal reads that one rather than the shown one.
  for (int i = 0; i < 3; ++i)
    n[i] = std::trunc(roi->m_dNormal[i] * 1000.0) / 1000.0;
  m_itemNormal->setColumn(1, QString("[%1, %2, %3]").arg(n[0]).arg(n[1]).arg(n[2]));
  for (int i = 0; i < 3; ++i)
  {
    auto* axis = TreeWidgetItem::FromItem(m_itemNormal->child(i));
    const QSignalBlocker block(axis);
    axis->setColumn(1, QString("%1").arg(n[i]), n[i]);
  }
}

void ROIPropertyTreeWidget::UpdateColor(const QColor& color)
{
  if (!CurrentForSender())
    return;
  const QSignalBlocker block(m_itemColor);
  // The text is left empty and the color goes into the row's value as a name of the form #rrggbb.
  // That form has no alpha.
  m_itemColor->setColumn(1, QString(), color.name());
}

void ROIPropertyTreeWidget::UpdateSegmentationLabel()
{
  // Runs from UpdateROI and again whenever the ROI reports changed data. Other kinds and an ROI
  // without a segmentation leave the row as it was.
  ROI* roi = CurrentForSender();
  if (!roi || roi->m_nType != ROITypeFromSegmentation)
    return;
  Segmentation* seg = roi->GetSegmentation();
  if (!seg)
    return;
  const QSignalBlocker block(m_itemLabel);
  // The list is built again each time because the segmentation's labels can differ from the last
  // refresh. It is set before the value, whose index refers to the label's place in it.
  m_itemLabel->setEditor(1, EditorTypeComboBox,
                         SegmentationPropertyTreeWidget::LabelOptions(seg->GetLabelList()));
  const int label = roi->m_nSegmentationLabel;
  m_itemLabel->setColumn(1, SegmentationPropertyTreeWidget::LabelText(label, seg->GetLabelName(label)),
                         seg->GetLabelIndex(label));
  m_itemLabel->setData(1, Qt::DecorationRole,
                       SegmentationPropertyTreeWidget::LabelIcon(seg->GetLabelColor(label)));
}

void ROIPropertyTreeWidget::UpdateOpacity(ROI* roi, double dOpacity)
{
  if (!roi || roi != m_roiCurrent)
    return;
  const QSignalBlocker block(m_itemOpacity);
  m_itemOpacity->setColumn(1, QString("%1").arg(dOpacity), dOpacity);
}

void ROIPropertyTreeWidget::UpdateRenderAsBlocks(bool bBlocks)
{
  if (!CurrentForSender())
    return;
  const QSignalBlocker block(m_itemRenderAs);
  m_itemRenderAs->setColumn(1, bBlocks ? tr("Raw Blocks") : tr("Smoothed Surface"), bBlocks ? 1 : 0);
}

void ROIPropertyTreeWidget::UpdateStats(ROI* roi)
{
  if (!roi || roi != m_roiCurrent)
    return;
  // The voxel count does not depend on the document, so it is written even when there is no view
  // or document.
  if (m_itemStats->childCount() > 0)
    m_itemStats->child(0)->setText(1, QString("%1").arg(roi->m_nVoxelCount));
  // Counts the rows in use, starting with the voxel count. After the loop it is the position of
  // the first row left over.
  int shown = 1;
  TrackWindow* view = GetTrackWindow();
  if (TrackDoc* doc = view ? view->GetDocument() : nullptr)
  {
    for (int i = 0; i < doc->m_listImages.size(); ++i, ++shown)
    {
      QTreeWidgetItem* row = m_itemStats->child(i + 1);
      // Rows are added when an image has none yet and reused otherwise, so repeated refreshes do
      // not make the group grow.
      if (!row)
      {
        auto* added = new TreeWidgetItem(m_itemStats);
        added->setEditor(1, EditorTypeSelectableText);
        row = added;
      }
      row->setHidden(false);
      double mean = 0, sd = 0;
      roi->GetStats(i, &mean, &sd);
      row->setText(0, QFileInfo(doc->m_listImages[i]->m_strFileName).baseName());
      row->setText(1, QString::asprintf("%.2f +/- %.2f", mean, sd));
    }
  }
  // Rows left from a longer image list are hidden and kept for later. Going from three images to
  // one leaves shown at 2, so children 2 and 3 are hidden.
  for (int i = shown; i < m_itemStats->childCount(); ++i)
    m_itemStats->child(i)->setHidden(true);
  m_itemStats->setHidden(IsBall(roi->m_nType));
}

// ---------------------------------------------------------------- Edits

void ROIPropertyTreeWidget::OnName(const QString& name)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  if (!roi || !view)
    return;
  // The name signal of this change must not come back to the row being edited.
  disconnect(roi, &SceneObjectData::NameChanged, this, &ROIPropertyTreeWidget::UpdateName);
  view->SetROIName(name, nullptr);
  connect(roi, &SceneObjectData::NameChanged, this, &ROIPropertyTreeWidget::UpdateName, Qt::QueuedConnection);
}

void ROIPropertyTreeWidget::OnColorChanged(const QColor& color)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  if (!roi || !view)
    return;
  // As in OnName, the refresh is cut off during the change. Disconnecting works with a queued
  // connection because Qt posts the call when the signal is emitted, and at that moment there is
  // no connection to post to.
  disconnect(roi, &ROI::ColorChanged, this, &ROIPropertyTreeWidget::UpdateColor);
  view->SetROIColor(color, nullptr);
  connect(roi, &ROI::ColorChanged, this, &ROIPropertyTreeWidget::UpdateColor, Qt::QueuedConnection);
}

void ROIPropertyTreeWidget::OnAnnotationVisibilityChanged(int nVisibility)
{
  if (TrackWindow* view = GetTrackWindow(); view && m_roiCurrent)
    view->ShowObjectAnnotation(m_roiCurrent, nVisibility, true);
}

void ROIPropertyTreeWidget::SetType(int nIndex)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  if (!roi || !view)
    return;
  // Reads the index according to the ROI's present kind, matching TypeEntries. For image and
  // segmentation ROIs entry 0 is the kind they already have, so entry 1 alone causes a change; a
  // grid ROI is never changed.
  switch (roi->m_nType)
  {
  case ROITypeFromGrid:
    return;
  case ROITypeFromImage:
  case ROITypeFromSegmentation:
    if (nIndex == 1)
      view->SetROIType(ROITypeHandDraw, roi);
    return;
  default:
    if (nIndex == 0)
      view->SetROIType(ROITypeSphere, roi);
    else if (nIndex == 1)
      view->SetROIType(ROITypeDisk, roi);
    return;
  }
}

void ROIPropertyTreeWidget::SetCenter(int nValue)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  const int axis = SenderIndex(m_itemCenter);
  if (!roi || !view || roi->m_nType == ROITypeFromImage || axis < 0 || axis > 2)
    return;
  // The view is given the whole position including the offset, so the two axes not edited are
  // rebuilt from the ROI. The edited one goes from the shown count from 1 back to a count from 0.
  int voxel[3];
  for (int i = 0; i < 3; ++i)
    voxel[i] = roi->m_nCenter[i] + roi->m_nOffset[i];
  voxel[axis] = nValue - 1;
  view->SetROICenter(voxel, roi);
}

void ROIPropertyTreeWidget::SetThreshold(double dValue)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  const int bound = SenderIndex(m_itemThreshold);
  if (!roi || !view || roi->m_nType != ROITypeFromImage || bound < 0 || bound > 1)
    return;
  // The view takes both bounds at once. The one not edited comes from the ROI, not from the row's
  // text, which is rounded.
  double t[2] = {roi->m_dImageThreshold[0], roi->m_dImageThreshold[1]};
  t[bound] = dValue;
  view->SetROIThreshold(t[0], t[1], nullptr);
}

void ROIPropertyTreeWidget::SetNormal(double dValue)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  const int axis = SenderIndex(m_itemNormal);
  if (!roi || !view || roi->m_nType != ROITypeDisk || axis < 0 || axis > 2)
    return;
  // Starts from the stored normal, so that the cut values on display do not add rounding to the
  // axes left alone.
  double n[3] = {roi->m_dNormal[0], roi->m_dNormal[1], roi->m_dNormal[2]};
  n[axis] = dValue;
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Scales the vector back to length 1. With a normal of (0, 0, 1), setting x to 1 gives (1, 0, 1)
  // and then about (0.707, 0, 0.707), so the other components move too. A zero vector is passed on
  // as it is, since dividing by its length would give no valid numbers.
  if (length != 0)
    for (double& c : n)
      c /= length;
  view->SetROINormal(n, nullptr);
}

void ROIPropertyTreeWidget::SetAngleThreshold(double dValue)
{
  ROI* roi = m_roiCurrent;
  TrackWindow* view = GetTrackWindow();
  const int bound = SenderIndex(m_itemAngleThreshold);
  if (!roi || !view || roi->m_nType != ROITypeDisk || bound < 0 || bound > 1)
    return;
  // As for the image threshold, the bound not edited is taken from the ROI. With 0 and 30 stored,
  // an edit of High to 45 sends 0 and 45.
  double t[2] = {roi->m_dAngleThreshold[0], roi->m_dAngleThreshold[1]};
  t[bound] = dValue;
  view->SetROIAngleThreshold(t[0], t[1], nullptr);
}

void ROIPropertyTreeWidget::OnLabelSelection(const QVariant& data)
{
  ROI* roi = m_roiCurrent;
  // A variant that cannot be read as a number becomes 0, so the test below drops it together with
  // labels that are zero or negative.
  const int label = data.toInt();
  if (!roi || label <= 0)
    return;
  roi->SetSegmentation(roi->GetSegmentation(), label, -1, 0);
}

void ROIPropertyTreeWidget::OnRenderAsChanged(int nIndex)
{
  ROI* roi = m_roiCurrent;
  if (!roi)
    return;
  // The ROI is changed directly here, without the view. Its signal is disconnected during the
  // change so that the edit does not come back to the row it started from.
  disconnect(roi, &ROI::RenderAsBlocksChanged, this, &ROIPropertyTreeWidget::UpdateRenderAsBlocks);
  roi->SetRenderAsBlocks(nIndex > 0);
  connect(roi, &ROI::RenderAsBlocksChanged, this, &ROIPropertyTreeWidget::UpdateRenderAsBlocks,
          Qt::QueuedConnection);
}

// ---------------------------------------------------------------- Context menu

std::unique_ptr<QMenu> ROIPropertyTreeWidget::CreateContextMenu()
{
  if (!m_roiCurrent)
    return nullptr;
  // The returned pointer owns the menu although the tree is its Qt parent; deleting the menu first
  // takes it off the parent's list.
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(ShowEditorHintAction());
  return menu;
}

void ROIPropertyTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  // Without a current ROI no menu appears. Otherwise exec waits until the menu closes, and the
  // menu is destroyed after that.
  if (std::unique_ptr<QMenu> menu = CreateContextMenu())
    menu->exec(event->globalPos());
}
