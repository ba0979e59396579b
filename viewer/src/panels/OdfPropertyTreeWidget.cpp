/*
 * Shows the display settings of the current ODF glyph object as editable rows and carries edits
 * back to it. The view announces an object, UpdateOdf makes it current and fills the rows through
 * the Update methods, and an editor's signal runs an On or Set method that calls the object's
 * setter. Values are shown with row signals blocked where an echo would look like an edit. The
 * shared state is the QPointer m_odf, tested before it is used, so edits after the object's
 * destruction do nothing. Source and scalar combos are tied to the loaded volumes by list index.
 */
#include "OdfPropertyTreeWidget.h"

#include "ImageData.h"
#include "MainWindow.h"
#include "OdfData.h"
#include "OdfObject.h"
#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>

#include <vtkImageData.h>

namespace
{
// The position of a text is the value it stands for: 0 is Off and 1 is On. Combo boxes report that
// index, so reordering the texts would change what an edit does.
const QStringList& OffOn()
{
  static const QStringList texts{"Off", "On"};
  return texts;
}
const QStringList& InvertTexts()
{
  static const QStringList texts{"None", "Invert X", "Invert Y", "Invert Z"};
  return texts;
}
const QStringList& ColorCodeTexts()
{
  static const QStringList texts{"Directional", "Scalar"};
  return texts;
}
QString EntryText(const QStringList& texts, int n)
{
  // An index outside the list gives an empty text instead of an out-of-range access; with the four
  // invert texts, 3 gives "Invert Z" and 4 gives nothing.
  return n >= 0 && n < texts.size() ? texts[n] : QString();
}
QString Number(double v)
{
  // Six significant digits in general format, so 0.123456789 is shown as 0.123457 and 1234567 as
  // 1.23457e+06. The text is for display; callers hand the unrounded number over separately as the
  // row's value.
  return QString::number(v, 'g', 6);
}
QVariantMap SliderOptions(double low, double high, double step)
{
  return {{"Range", QVariantList{low, high}}, {"SingleStep", step}};
}

// Sets a row's value with its signals blocked, so that showing a value does not call the setter again.
void ShowBlocked(TreeWidgetItem* row, const QString& text, const QVariant& value)
{
  // The earlier blocking state is restored rather than simply cleared, so a call made while the
  // row is already blocked leaves it blocked.
  const bool blocked = row->blockSignals(true);
  row->setColumn(1, text, value);
  row->blockSignals(blocked);
}

// These signals are overloaded, so a plain member pointer would be ambiguous in connect. The
// chosen overload also decides whether a slot receives a whole number or a double.
auto SelectionChanged = qOverload<int>(&TreeWidgetItem::selectionChanged);
auto ValueChangedInt = qOverload<int>(&TreeWidgetItem::valueChanged);
auto ValueChangedDouble = qOverload<double>(&TreeWidgetItem::valueChanged);
} // namespace

OdfObject* OdfPropertyTreeWidget::GetOdfObject() const
{
  return m_odf;
}

OdfPropertyTreeWidget::OdfPropertyTreeWidget(QWidget* parent) : TreeWidget(parent, "OdfPropertyWidget")
{
  setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
  setRootIsDecorated(true);
  // The rows are built before the view is connected, because UpdateOdf writes to them without
  // checking that they exist.
  Initialize();
  if (TrackWindow* view = GetTrackWindow())
    connect(view, &TrackView::OdfObjectAvailable, this, &OdfPropertyTreeWidget::UpdateOdf);
}

TreeWidgetItem* OdfPropertyTreeWidget::AddRow(QTreeWidgetItem* parent, const QString& label)
{
  // Without a parent the row becomes a top-level row of the tree. Either way the tree owns it, and
  // the member pointers are plain references to it.
  auto* item = parent ? new TreeWidgetItem(parent) : new TreeWidgetItem(this);
  item->setColumn(0, label);
  return item;
}

void OdfPropertyTreeWidget::Initialize()
{
  m_itemName = AddRow(nullptr, tr("Name"));
  m_itemName->setEditor(1, EditorTypeLineEdit);
  // The name row has an editor but stays hidden, and no edit signal of it is connected; UpdateName
  // still keeps its contents current.
  m_itemName->setHidden(true);

  m_itemSource = AddRow(nullptr, tr("Source"));
  // The entries are left out here because they depend on the loaded volumes; ShowVolumeCombo
  // supplies them at each refresh.
  m_itemSource->setEditor(1, EditorTypeComboBox);
  connect(m_itemSource, SelectionChanged, this, &OdfPropertyTreeWidget::OnActiveSourceChanged);

  m_itemVisibility = AddRow(nullptr, tr("Visibility"));
  m_itemVisibility->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  connect(m_itemVisibility, SelectionChanged, this, &OdfPropertyTreeWidget::OnVisibility);

  m_itemInvert = AddRow(nullptr, tr("Invert"));
  m_itemInvert->setEditor(1, EditorTypeComboBox, {{"ItemText", InvertTexts()}});
  connect(m_itemInvert, SelectionChanged, this, &OdfPropertyTreeWidget::OnInversionChanged);

  m_itemMask = AddRow(nullptr, tr("Mask"));
  m_itemMask->setEditor(1, EditorTypePushButton);
  m_itemMask->setColumn(1, tr("Load..."));
  connect(m_itemMask, &TreeWidgetItem::buttonReleased, this, &OdfPropertyTreeWidget::OnLoadMaskImage);
  // Both mask bounds share one slot, which tells them apart by comparing the sender with these two
  // pointers.
  m_itemMaskLow = AddRow(m_itemMask, tr("Low"));
  m_itemMaskHigh = AddRow(m_itemMask, tr("High"));
  for (TreeWidgetItem* row : {m_itemMaskLow, m_itemMaskHigh})
    connect(row, ValueChangedDouble, this, &OdfPropertyTreeWidget::OnMaskThresholdChanged);

  const char* axes[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k)
  {
    // The slice and thickness rows get their editors in UpdateOdf, since the slider range is the
    // object's size along that axis.
    m_itemSlice[k] = AddRow(nullptr, axes[k]);
    connect(m_itemSlice[k], ValueChangedInt, this, &OdfPropertyTreeWidget::OnSliceChanged);
    m_itemThickness[k] = AddRow(m_itemSlice[k], tr("Thickness"));
    connect(m_itemThickness[k], ValueChangedInt, this, &OdfPropertyTreeWidget::OnThicknessChanged);
  }

  m_itemColorCode = AddRow(nullptr, tr("Color Code"));
  m_itemColorCode->setEditor(1, EditorTypeComboBox, {{"ItemText", ColorCodeTexts()}});
  connect(m_itemColorCode, SelectionChanged, this, &OdfPropertyTreeWidget::OnColorCode);
  m_itemScalar = AddRow(m_itemColorCode, tr("Scalar"));
  m_itemScalar->setEditor(1, EditorTypeComboBox);
  connect(m_itemScalar, SelectionChanged, this, &OdfPropertyTreeWidget::OnActiveScalarChanged);
  m_itemSpectrum = AddRow(m_itemColorCode, tr("Spectrum"));
  m_itemSpectrum->setEditor(1, EditorTypeSpectrumComboBox);
  connect(m_itemSpectrum, qOverload<const QVariantMap&>(&TreeWidgetItem::colorGradientChanged), this,
          &OdfPropertyTreeWidget::SetScalarSpectrum);
  // The Low row must be added before the High row: SetScalarThreshold uses the child position as
  // the index into the threshold pair.
  m_itemThreshold = AddRow(m_itemColorCode, tr("Threshold"));
  m_itemThresholdLow = AddRow(m_itemThreshold, tr("Low"));
  m_itemThresholdHigh = AddRow(m_itemThreshold, tr("High"));
  for (TreeWidgetItem* row : {m_itemThresholdLow, m_itemThresholdHigh})
    connect(row, ValueChangedDouble, this, &OdfPropertyTreeWidget::SetScalarThreshold);
  m_itemColorCode->setExpanded(true);

  m_itemScale = AddRow(nullptr, tr("Scale"));
  m_itemScale->setEditor(1, EditorTypeDoubleSpinBoxSlider, SliderOptions(0.01, 10, 0.5));
  connect(m_itemScale, ValueChangedDouble, this, &OdfPropertyTreeWidget::OnScaleChanged);
  m_itemNormalize = AddRow(m_itemScale, tr("Normalize"));
  m_itemNormalize->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  connect(m_itemNormalize, SelectionChanged, this, &OdfPropertyTreeWidget::OnNormalizeChanged);
  m_itemScale->setExpanded(true);

  m_itemSharpness = AddRow(nullptr, tr("Sharpness"));
  m_itemSharpness->setEditor(1, EditorTypeSpinBoxSlider, SliderOptions(0, 2, 1));
  connect(m_itemSharpness, ValueChangedInt, this, &OdfPropertyTreeWidget::OnSharpnessChanged);

  m_itemSkip = AddRow(nullptr, tr("Skip"));
  m_itemSkip->setEditor(1, EditorTypeSpinBoxSlider, SliderOptions(1, 10, 1));
  connect(m_itemSkip, ValueChangedInt, this, &OdfPropertyTreeWidget::OnSkipChanged);
}

// ---------------------------------------------------------------- Loaded volumes

QList<OdfData*> OdfPropertyTreeWidget::LoadedVolumes() const
{
  // The cast is needed because the lookup takes a non-const widget, while this method changes
  // nothing in the tree.
  MainWindow* window = MainWindow::GetMainWindow(const_cast<OdfPropertyTreeWidget*>(this));
  return window ? window->GetOdfDataList() : QList<OdfData*>();
}

OdfData* OdfPropertyTreeWidget::LoadedVolume(int i) const
{
  const QList<OdfData*> volumes = LoadedVolumes();
  if (volumes.isEmpty())
    return nullptr;
  // An index outside the list, such as -1 from a combo without a selection, falls back to the
  // first volume. The result is null when no volume is loaded.
  return i >= 0 && i < volumes.size() ? volumes[i] : volumes.first();
}

void OdfPropertyTreeWidget::ShowVolumeCombo(TreeWidgetItem* row, OdfData* shown)
{
  // Names are listed in the order of the loaded volumes, so the index a combo later reports can be
  // passed to LoadedVolume. That holds as long as the list has not changed since the combo was
  // filled.
  const QList<OdfData*> volumes = LoadedVolumes();
  QStringList names;
  for (OdfData* odf : volumes)
    names << odf->GetName();
  const bool blocked = row->blockSignals(true);
  row->setEditor(1, EditorTypeComboBox, {{"ItemText", names}});
  // A volume that is null or no longer loaded gives index -1, so no entry is marked as chosen.
  row->setColumn(1, shown ? shown->GetName() : QString(), int(volumes.indexOf(shown)));
  row->blockSignals(blocked);
}

bool OdfPropertyTreeWidget::IsFromOtherObject() const
{
  // The sender may also be the view or one of the rows, and such calls pass. Only an OdfObject
  // that differs from the current one is turned away, which stops a late signal of a former object
  // from overwriting the rows.
  const QObject* from = sender();
  return from && qobject_cast<const OdfObject*>(from) && from != m_odf.data();
}

// ---------------------------------------------------------------- Refresh from the object

void OdfPropertyTreeWidget::UpdateOdf(OdfObject* odf)
{
  // Filled again also for the object already shown: after a data set closes a new object may take the
  // old one's address, and the guarded pointer has forgotten the old one by then.
  if (m_odf && m_odf != odf)
    disconnect(m_odf, nullptr, this, nullptr);
  // With null the method ends after this assignment: the rows keep their contents, but the edit
  // methods find no object.
  m_odf = odf;
  if (!odf)
    return;
  // Editors still open belong to the previous contents and are closed before ranges and values are
  // replaced.
  CloseAllEditors();
  // Earlier connections of this object are dropped first, so filling the tree again for the same
  // object does not make UpdateColorCode run twice per signal.
  disconnect(odf, nullptr, this, nullptr);
  connect(odf, &OdfObject::ScalarDataChanged, this, &OdfPropertyTreeWidget::UpdateColorCode,
          Qt::UniqueConnection);

  UpdateName(odf->GetName());
  const bool blocked = m_itemSource->blockSignals(true);
  m_itemSource->setColumn(1, odf->GetOdfData() ? odf->GetOdfData()->GetName() : QString());
  m_itemSource->blockSignals(blocked);
  UpdateVisibility(odf->IsVisible() ? 1 : 0);
  UpdateInversion(odf->GetInversion());

  const int* dim = odf->m_nDim;
  for (int k = 0; k < 3; ++k)
  {
    // Both rows count from 1 to the number of voxels along the axis; with 128 voxels the slider
    // runs from 1 to 128. The editors are set before UpdateSlice and UpdateThickness put values
    // in.
    const QVariantMap options = SliderOptions(1, dim[k], 1);
    m_itemSlice[k]->setEditor(1, EditorTypeSpinBoxSlider, options);
    m_itemThickness[k]->setEditor(1, EditorTypeSpinBoxSlider, options);
  }
  UpdateSlice();
  UpdateThickness();
  UpdateColorCode();
  UpdateMask();

  ShowBlocked(m_itemSkip, QString::number(odf->GetSkip()), odf->GetSkip());
  ShowBlocked(m_itemScale, Number(odf->GetScale()), double(odf->GetScale()));
  ShowBlocked(m_itemNormalize, EntryText(OffOn(), odf->GetNormalizeOdf() ? 1 : 0),
              odf->GetNormalizeOdf() ? 1 : 0);
  ShowBlocked(m_itemSharpness, Number(odf->GetSharpness()), double(odf->GetSharpness()));
}

void OdfPropertyTreeWidget::UpdateName(const QString& name)
{
  if (!m_odf || IsFromOtherObject())
    return;
  ShowBlocked(m_itemName, name, name);
}

void OdfPropertyTreeWidget::UpdateVisibility(int n)
{
  if (!m_odf || IsFromOtherObject())
    return;
  ShowBlocked(m_itemVisibility, EntryText(OffOn(), n >= 1 ? 1 : 0), n);
}

void OdfPropertyTreeWidget::UpdateInversion(int n)
{
  if (!m_odf || IsFromOtherObject())
    return;
  ShowBlocked(m_itemInvert, EntryText(InvertTexts(), n), n);
}

void OdfPropertyTreeWidget::UpdateColorCode()
{
  if (!m_odf || IsFromOtherObject())
    return;
  // Filling these rows replaces combo entries and values, which must not reach the edit slots.
  // Each row's earlier state is kept so that it can be put back at the end.
  TreeWidgetItem* blockedRows[3] = {m_itemColorCode, m_itemScalar, m_itemSpectrum};
  bool wasBlocked[3];
  for (int i = 0; i < 3; ++i)
    wasBlocked[i] = blockedRows[i]->blockSignals(true);

  const int code = m_odf->GetColorCode();
  m_itemColorCode->setColumn(1, EntryText(ColorCodeTexts(), code), code);
  // Code 1 is the Scalar entry of the color code combo; the other code has no use for a scalar
  // volume, spectrum or threshold. OnColorCode applies the same rule after an edit.
  for (TreeWidgetItem* row : {m_itemScalar, m_itemSpectrum, m_itemThreshold})
    row->setHidden(code != 1);
  ShowVolumeCombo(m_itemScalar, m_odf->GetScalarData());
  m_itemSpectrum->setEditor(1, EditorTypeSpectrumComboBox, m_odf->GetScalarSpectrum());

  float th[2];
  m_odf->GetScalarThreshold(th);
  m_itemThreshold->setColumn(1, QString("[%1, %2]").arg(Number(th[0]), Number(th[1])));
  // Without a scalar volume the slider range is built from 0 to 1.
  double sl = 0, sh = 1;
  if (OdfData* scalar = m_odf->GetScalarData())
  {
    sl = scalar->GetLowThreshold();
    sh = scalar->GetHighThreshold();
  }
  // The range reaches a fifth of the span beyond each end: bounds 0 and 100 give -20 to 120, and
  // the fallback 0 and 1 gives -0.2 to 1.2.
  QVariantMap options = SliderOptions(sl - (sh - sl) / 5, sh + (sh - sl) / 5, 1);
  options["Decimals"] = 2;
  m_itemThresholdLow->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
  m_itemThresholdHigh->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
  m_itemThresholdLow->setColumn(1, Number(th[0]), double(th[0]));
  m_itemThresholdHigh->setColumn(1, Number(th[1]), double(th[1]));

  for (int i = 0; i < 3; ++i)
    blockedRows[i]->blockSignals(wasBlocked[i]);
  UpdateOdfSource();
}

void OdfPropertyTreeWidget::UpdateOdfSource()
{
  if (!m_odf || IsFromOtherObject())
    return;
  ShowVolumeCombo(m_itemSource, m_odf->GetOdfData());
}

void OdfPropertyTreeWidget::UpdateSlice()
{
  if (!m_odf)
    return;
  float slice[3];
  m_odf->GetSlice(slice);
  for (int k = 0; k < 3; ++k)
  {
    // The object counts slices from 0 and the row from 1, so slice 41 is shown as 42.
    // OnSliceChanged takes the 1 off again.
    const int n = int(slice[k]) + 1;
    ShowBlocked(m_itemSlice[k], QString::number(n), n);
    m_itemSlice[k]->setExpanded(true);
  }
}

void OdfPropertyTreeWidget::UpdateThickness()
{
  if (!m_odf)
    return;
  float thickness[3];
  m_odf->GetThickness(thickness);
  for (int k = 0; k < 3; ++k)
    ShowBlocked(m_itemThickness[k], QString::number(int(thickness[k])), int(thickness[k]));
}

void OdfPropertyTreeWidget::UpdateMask()
{
  if (!m_odf)
    return;
  float th[2];
  m_odf->GetMaskThreshold(th);
  ShowBlocked(m_itemMaskLow, Number(th[0]), double(th[0]));
  ShowBlocked(m_itemMaskHigh, Number(th[1]), double(th[1]));
  // Without a mask the bounds are shown but their editors are left as they were. With one, the
  // slider ends one above the largest mask value, so a mask of 0 to 1 gives 0 to 2.
  if (vtkImageData* mask = m_odf->GetMaskData())
  {
    double range[2];
    mask->GetScalarRange(range);
    for (TreeWidgetItem* row : {m_itemMaskLow, m_itemMaskHigh})
      row->setEditor(1, EditorTypeDoubleSpinBoxSlider, SliderOptions(range[0], range[1] + 1, 1));
  }
  m_itemMask->setExpanded(true);
}

// ---------------------------------------------------------------- Edits

void OdfPropertyTreeWidget::OnVisibility(int n)
{
  if (m_odf)
    m_odf->SetVisible(n != 0);
}

void OdfPropertyTreeWidget::OnInversionChanged(int n)
{
  if (m_odf)
    m_odf->SetInversion(n);
}

void OdfPropertyTreeWidget::OnColorCode(int n)
{
  if (!m_odf)
    return;
  m_odf->SetColorCode(n);
  for (TreeWidgetItem* row : {m_itemScalar, m_itemSpectrum, m_itemThreshold})
    row->setHidden(n != 1);
}

void OdfPropertyTreeWidget::OnSliceChanged(int n)
{
  // The sender decides the axis, so a direct call changes nothing. The object is tested again on
  // each pass, as a setter call may come between two passes.
  for (int k = 0; k < 3 && m_odf; ++k)
    if (sender() == m_itemSlice[k])
      m_odf->SetSlice(k, n - 1);
}

void OdfPropertyTreeWidget::OnThicknessChanged(int n)
{
  for (int k = 0; k < 3 && m_odf; ++k)
    if (sender() == m_itemThickness[k])
      m_odf->SetThickness(k, n);
}

void OdfPropertyTreeWidget::OnSkipChanged(int n)
{
  if (m_odf)
    m_odf->SetSkip(n);
}

void OdfPropertyTreeWidget::OnScaleChanged(double v)
{
  if (m_odf)
    m_odf->SetScale(float(v));
}

void OdfPropertyTreeWidget::OnNormalizeChanged(int n)
{
  if (m_odf)
    m_odf->SetNormalizeOdf(n != 0);
}

void OdfPropertyTreeWidget::OnSharpnessChanged(int n)
{
  if (m_odf)
    m_odf->SetSharpness(float(n));
}

void OdfPropertyTreeWidget::OnMaskThresholdChanged(double v)
{
  if (!m_odf)
    return;
  // The setter takes both bounds, so the one not edited is read back from the object. With 0.5 and
  // 1 stored, an edit of High to 2 sends 0.5 and 2.
  float th[2];
  m_odf->GetMaskThreshold(th);
  if (sender() == m_itemMaskLow)
    th[0] = float(v);
  else if (sender() == m_itemMaskHigh)
    th[1] = float(v);
  else
    return;
  m_odf->SetMaskThreshold(th);
}

void OdfPropertyTreeWidget::SetScalarThreshold(double v)
{
  if (!m_odf)
    return;
  // A sender that is not a row of this group, or no sender at all, gives -1 and the edit is
  // dropped.
  const int index = m_itemThreshold->indexOfChild(qobject_cast<TreeWidgetItem*>(sender()));
  if (index < 0 || index > 1)
    return;
  float th[2];
  m_odf->GetScalarThreshold(th);
  th[index] = float(v);
  m_odf->SetScalarThreshold(th);
}

void OdfPropertyTreeWidget::SetScalarSpectrum(const QVariantMap& map)
{
  if (!m_odf)
    return;
  m_odf->SetScalarSpectrum(map);
  // The editor is given the new gradient too, with signals blocked so that the update does not
  // come back here as another edit.
  const bool blocked = m_itemSpectrum->blockSignals(true);
  m_itemSpectrum->setEditor(1, EditorTypeSpectrumComboBox, map);
  m_itemSpectrum->blockSignals(blocked);
}

void OdfPropertyTreeWidget::OnActiveSourceChanged(int i)
{
  if (!m_odf)
    return;
  if (OdfData* odf = LoadedVolume(i))
    m_odf->SetOdfData(odf);
}

void OdfPropertyTreeWidget::OnActiveScalarChanged(int i)
{
  if (!m_odf)
    return;
  if (OdfData* odf = LoadedVolume(i))
    m_odf->SetScalarData(odf);
  // The threshold range comes from the scalar volume, so the color rows are filled again after a
  // change. This also runs when no volume was found, which puts the combo back to what the object
  // really uses.
  UpdateColorCode();
}

void OdfPropertyTreeWidget::OnLoadMaskImage()
{
  MainWindow* window = MainWindow::GetMainWindow(this);
  TrackDoc* doc = window ? window->GetDocument() : nullptr;
  if (!m_odf || !doc)
    return;
  const QString path = Prompt::Get()->OpenFileName(this, tr("Load Mask Image"), QString(),
                                                   tr("Image Files (*.hdr *.nii *.nii.gz)"));
  if (path.isEmpty())
    return;
  ImageData* image = doc->LoadImageData(path.toLocal8Bit().constData());
  // The file dialog runs its own event loop, in which the object can be destroyed, so the pointer
  // tested before the dialog is tested again here.
  if (!image || !m_odf)
    return;
  m_itemMask->setColumn(1, QFileInfo(path).fileName());
  m_odf->SetMaskData(image->m_image);
  // Runs after the mask is set, because the slider range is taken from the mask's own values.
  UpdateMask();
}

// ---------------------------------------------------------------- Menu

std::unique_ptr<QMenu> OdfPropertyTreeWidget::CreateContextMenu()
{
  if (!m_odf)
    return nullptr;
  // The menu has the tree as its Qt parent and a unique_ptr as its owner. Destroying it through
  // the pointer also removes it from the tree's children, so it is not deleted twice.
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(ShowEditorHintAction());
  return menu;
}

void OdfPropertyTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  if (std::unique_ptr<QMenu> menu = CreateContextMenu())
    menu->exec(event->globalPos());
}
