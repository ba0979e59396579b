// The display rows of the track panel: render mode, colour code with its children, saturation, opacity.

#include "TrackPropertyTreeWidget.h"

#include "LookUpTable.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace
{
// Packs the two bounds, low first, into the two-element list that the slider editors in this file
// take under the "Range" key.
QVariantList Range(double low, double high)
{
  return QVariantList() << low << high;
}

// The row's column 1 shows the number and opens its editor with it.
void WriteNumber(TreeWidgetItem* row, double value)
{
  // The block keeps this write from reaching an edit slot connected to the row, which would send a
  // value just read from the model back to it. The text has six significant digits while the
  // stored value keeps full precision: 0.12345678 shows as 0.123457.
  const QSignalBlocker block(row);
  row->setColumn(1, QString::number(value), value);
}

// Shows a combo row's choice as text plus index. An index outside the list gives an empty text
// through value(), not a failed access, and the index itself is still stored.
void WriteEntry(TreeWidgetItem* row, const QStringList& entries, int index)
{
  const QSignalBlocker block(row);
  row->setColumn(1, entries.value(index), index);
}

// Stops keyed by their position as text, a later stop at the same text replacing the earlier one.
QVariantMap SpectrumMap(const QList<double>& spectrum)
{
  // The list is flat, four numbers to a stop: position, red, green, blue. Eight numbers give two
  // stops, and the test on i + 3 drops an incomplete group at the end, so nine numbers also give
  // two. An empty list gives an empty map.
  QVariantMap map;
  for (int i = 0; i + 3 < spectrum.size(); i += 4)
    map.insert(QString::number(spectrum[i], 'g', 6),
               QColor::fromRgbF(spectrum[i + 1], spectrum[i + 2], spectrum[i + 3], 1.0));
  return map;
}

// Gives an item's place under its parent, which the edit slots use as a component number. A null
// or parentless item gives -1, so callers must test the range before they index an array with it.
int ChildIndex(const QTreeWidgetItem* item)
{
  return item && item->parent() ? item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item)) : -1;
}
} // namespace

// Rebuilds the colour code row for the given code, then shows just the child rows that code uses.
// The code is a parameter, yet the scalar updates called at the end test the code stored in the
// group, so the group must already hold the new code for them to have an effect.
void TrackPropertyTreeWidget::UpdateColorCode(TrackGroup* tg, int code)
{
  TrackDoc* doc = GetDocument();
  if (!IsCurrent(tg) || !doc)
    return;
  const bool scalars = doc->GetNumberOfScalars() > 0;
  const bool disk = tg->HasROIDisk();
  // The position of each text is its colour code, because the code indexes this list below. Adding
  // or moving an entry means changing the selectable flags in the same way.
  const QStringList entries = QStringList() << "Directional"
                                            << "Solid Color"
                                            << "Helix Angle"
                                            << "Scalar"
                                            << "Disk"
                                            << "Distance to Disk"
                                            << "Grid"
                                            << "ODF";
  {
    const QSignalBlocker block(m_itemColorCode);
    QVariantMap options;
    options["ItemText"] = entries;
    // One flag for each entry above, in the same order. Scalar can be picked when the document has
    // at least one scalar, and the two disk entries when the group has an ROI disk.
    options["ItemSelectable"] = QVariantList()
                                << true << true << true << scalars << disk << disk << true << true;
    m_itemColorCode->setEditor(1, EditorTypeComboBox, options);
    m_itemColorCode->setColumn(1, entries.value(code), code);
  }
  // Collects the children to keep visible. A code that matches no case leaves the list empty, so
  // the loop below hides all of the children.
  QList<TreeWidgetItem*> shown;
  switch (code)
  {
  case TrackColorCodeDirectional:
    shown << m_itemDirectionScheme;
    break;
  case TrackColorCodeSolidColor:
    shown << m_itemSolidColor;
    break;
  case TrackColorCodeHelixAngle:
    shown << m_itemHelixScheme << m_itemHelixInvert << m_itemHelixAlgorithm << m_itemHelixCenter
          << m_itemHelixVector << m_itemHelixAxis;
    break;
  case TrackColorCodeScalar:
    shown << m_itemScalar << m_itemScalarThreshold << m_itemSpectrum;
    break;
  case TrackColorCodeDisk:
    shown << m_itemDiskWeighting;
    break;
  case TrackColorCodeDistanceToDisk:
  case TrackColorCodeGrid:
    shown << m_itemDistanceFactor;
    break;
  case TrackColorCodeOdf:
    shown << m_itemOdfColorCode;
    break;
  default:
    break;
  }
  // Each child is set both ways, shown or hidden, so rows left over from the previous code need no
  // separate cleanup.
  for (int i = 0; i < m_itemColorCode->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(m_itemColorCode->child(i)))
      child->setHidden(!shown.contains(child));
  m_itemSaturation->setHidden(code == TrackColorCodeDisk);
  m_itemColorCode->setExpanded(true);
  // The scalar rows are filled at the moment they become visible, since their updates return early
  // under any other colour code.
  if (code == TrackColorCodeScalar)
  {
    UpdateScalarIndex(tg, tg->GetScalarIndex());
    UpdateScalarSpectrum(tg, SpectrumMap(tg->GetScalarSpectrum()));
  }
}

// Refreshes the colour rows from what the current group stores, for callers that have no new code
// at hand. With no current group the rows stay as they are.
void TrackPropertyTreeWidget::UpdateColorCode()
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  if (!tg)
    return;
  UpdateColorCode(tg, tg->GetColorCode());
  UpdateScalarIndex(tg, tg->GetScalarIndex());
  UpdateScalarSpectrum(tg, SpectrumMap(tg->GetScalarSpectrum()));
}

// The scheme is read from the view's lookup table, not from the track group, so this needs a view
// with a table but no current group.
void TrackPropertyTreeWidget::UpdateDirectionScheme()
{
  TrackWindow* view = GetTrackWindow();
  LookUpTable* lut = view ? view->GetLookUpTable() : nullptr;
  if (!lut)
    return;
  const QStringList entries = QStringList() << "End Points"
                                            << "Middle Segment"
                                            << "Every Segment";
  const QSignalBlocker block(m_itemDirectionScheme);
  m_itemDirectionScheme->setEditor(1, EditorTypeComboBox, QVariantMap{{"ItemText", entries}});
  m_itemDirectionScheme->setColumn(1, entries.value(lut->m_nDirectionScheme), lut->m_nDirectionScheme);
}

// The choices are installed even when no group is current; the selected entry is written only when
// there is one to read it from.
void TrackPropertyTreeWidget::UpdateOdfColorCode()
{
  const QStringList entries = QStringList() << "RGB"
                                            << "RBG"
                                            << "GBR"
                                            << "GRB"
                                            << "BRG"
                                            << "BGR";
  const QSignalBlocker block(m_itemOdfColorCode);
  m_itemOdfColorCode->setEditor(1, EditorTypeComboBox, QVariantMap{{"ItemText", entries}});
  if (m_pCurrentTrackGroup)
    m_itemOdfColorCode->setColumn(1, entries.value(m_pCurrentTrackGroup->m_nOdfColorCode),
                                  m_pCurrentTrackGroup->m_nOdfColorCode);
}

void TrackPropertyTreeWidget::OnOdfColorCode(int code)
{
  TrackWindow* view = GetTrackWindow();
  if (!m_pCurrentTrackGroup || !view)
    return;
  // This edit goes straight to the group, so the view is told afterwards, when the new code is
  // already in place.
  m_pCurrentTrackGroup->SetOdfColorCode(code);
  view->MayUpdate(false);
}

void TrackPropertyTreeWidget::UpdateSolidColor(TrackGroup* tg, const QColor& color)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemSolidColor);
  // The colour is stored as its "#rrggbb" name with an empty text beside it. That form carries no
  // alpha, so pure red becomes "#ff0000" whatever its opacity.
  m_itemSolidColor->setColumn(1, QString(), color.name());
}

// Refills the scalar list and selection, then passes the threshold of that scalar on to the
// threshold rows. It does nothing unless the group is coloured by scalar.
void TrackPropertyTreeWidget::UpdateScalarIndex(TrackGroup* tg, int index)
{
  TrackWindow* view = GetTrackWindow();
  if (!IsCurrent(tg) || !view || tg->GetColorCode() != TrackColorCodeScalar)
    return;
  QStringList names;
  for (const QVariant& v : view->GetLutScalarList())
    names << v.toString();
  {
    const QSignalBlocker block(m_itemScalar);
    m_itemScalar->setColumn(1, names.value(index), index);
    m_itemScalar->setEditor(1, EditorTypeComboBox, QVariantMap{{"ItemText", names}});
  }
  // Without a lookup table the pair stays at zero, and the threshold rows are then written with 0
  // and 0.
  double pair[2] = {0, 0};
  if (LookUpTable* lut = view->GetLookUpTable())
    lut->GetScalarThreshold(index, pair);
  UpdateScalarThreshold(index, pair[0], pair[1]);
}

// The spectrum travels as the editor's options, not as a column value: the map from SpectrumMap,
// position text to colour, is handed over whole.
void TrackPropertyTreeWidget::UpdateScalarSpectrum(TrackGroup* tg, const QVariantMap& spectrum)
{
  if (!IsCurrent(tg) || tg->GetColorCode() != TrackColorCodeScalar)
    return;
  const QSignalBlocker block(m_itemSpectrum);
  m_itemSpectrum->setEditor(1, EditorTypeSpectrumComboBox, spectrum);
}

// Writes the summary "[low,  high]" on the parent row and one bound on each of its two children. A
// call for a scalar other than the group's selected one is dropped, so a late notification cannot
// overwrite the rows of the scalar now shown.
void TrackPropertyTreeWidget::UpdateScalarThreshold(int index, double low, double high)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  if (!tg || !view || tg->GetColorCode() != TrackColorCodeScalar || tg->GetScalarIndex() != index)
    return;
  m_itemScalarThreshold->setText(1, QString("[%1,  %2]").arg(low).arg(high));
  double range[2] = {0, 0};
  view->GetLutScalarRange(index, range);
  QVariantMap options;
  options["Range"] = Range(range[0], range[1]);
  // One step is a two-hundredth of the scalar's range: a range of 0 to 1000 gives steps of 5. The
  // absolute value keeps the step from going negative when the bounds come in reverse order.
  options["SingleStep"] = std::fabs(range[1] - range[0]) / 200;
  options["Decimals"] = 2;
  const double values[2] = {low, high};
  for (int i = 0; i < 2 && i < m_itemScalarThreshold->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(m_itemScalarThreshold->child(i)))
    {
      const QSignalBlocker block(child);
      child->setColumn(1, QString::number(values[i]), values[i]);
      child->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
    }
}

// Handles an edit of either bound. The child's position says which one changed, 0 for low and 1
// for high, so the order of those two children must match the pair.
void TrackPropertyTreeWidget::SetScalarThreshold(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  if (!tg || !view || !item || item->parent() != m_itemScalarThreshold)
    return;
  const int at = ChildIndex(item);
  if (at < 0 || at > 1)
    return;
  const int index = tg->GetScalarIndex();
  // The view takes both bounds at once, so the stored pair is read first and one half replaced.
  // With 10 and 50 stored, an edit of child 1 to 40 sends 10 and 40.
  double pair[2] = {0, 0};
  if (LookUpTable* lut = view->GetLookUpTable())
    lut->GetScalarThreshold(index, pair);
  pair[at] = value;
  view->SetLutScalarThreshold(index, pair[0], pair[1]);
}

void TrackPropertyTreeWidget::UpdateColorDiskWeightingFactor(TrackGroup* tg, double factor)
{
  if (IsCurrent(tg))
    WriteNumber(m_itemDiskWeighting, factor);
}

void TrackPropertyTreeWidget::UpdateColorDistanceFactor(TrackGroup* tg, double factor)
{
  TrackDoc* doc = GetDocument();
  if (!IsCurrent(tg) || !doc)
    return;
  // Three voxels' worth of factor, in steps that suit the grid: 1 mm gives 0 to 3, 0.5 mm 0 to 6,
  // 2 mm 0 to 1.5.
  const float m = std::min({doc->m_fVoxelSize[0], doc->m_fVoxelSize[1], doc->m_fVoxelSize[2]});
  // The factor is rounded to a whole number for fine grids and to one over a whole number for
  // coarse ones. An edge of 0.3 mm gives 3.33, rounded to 3, and a range of 0 to 9; an edge of 1.4
  // mm rounds to 1 and gives 0 to 3.
  float q = 1.0f / m;
  if (q > 1)
    q = float(int(q + 0.5f));
  else if (q < 1)
    q = 1.0f / float(std::max(1, int(m + 0.5f)));
  {
    const QSignalBlocker block(m_itemDistanceFactor);
    QVariantMap options;
    options["Range"] = Range(0, 3.0 * q);
    options["SingleStep"] = 0.01;
    m_itemDistanceFactor->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
  }
  WriteNumber(m_itemDistanceFactor, factor);
}

// Writes three of the helix combo rows in one go. Their editors are not set here, so the texts
// listed must stay in step with the choices those editors offer.
void TrackPropertyTreeWidget::UpdateHelixAlgorithm(TrackGroup* tg)
{
  if (!IsCurrent(tg))
    return;
  WriteEntry(m_itemHelixScheme,
             QStringList() << "Mid Segment"
                           << "Every Segment",
             tg->m_nHelixScheme);
  WriteEntry(m_itemHelixInvert,
             QStringList() << "False"
                           << "True",
             tg->m_bHelixInvert ? 1 : 0);
  WriteEntry(m_itemHelixAlgorithm,
             QStringList() << "Generic"
                           << "New",
             tg->m_nHelixAlgorithm);
}

void TrackPropertyTreeWidget::UpdateHelixCenter(TrackGroup* tg)
{
  TrackDoc* doc = GetDocument();
  if (!IsCurrent(tg) || !doc)
    return;
  double c[3] = {0, 0, 0};
  tg->GetHelixCenter(c);
  m_itemHelixCenter->setText(1, QString("[%1, %2, %3]").arg(c[0]).arg(c[1]).arg(c[2]));
  for (int i = 0; i < 3 && i < m_itemHelixCenter->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(m_itemHelixCenter->child(i)))
    {
      const double d = doc->m_nDim[i];
      const QSignalBlocker block(child);
      QVariantMap options;
      // The slider reaches five grid sizes to either side of zero, so the centre may lie well
      // outside the volume: a dimension of 100 gives -500 to 500.
      options["Range"] = Range(-5 * d, 5 * d);
      options["SingleStep"] = 0.5;
      child->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
      child->setColumn(1, QString::number(c[i]), c[i]);
    }
}

void TrackPropertyTreeWidget::UpdateHelixVector(TrackGroup* tg)
{
  if (!IsCurrent(tg))
    return;
  double v[3] = {0, 0, 0};
  tg->GetHelixVector(v);
  // Three decimals, cut toward zero as the editors show them.
  for (double& x : v)
    x = double(int(x * 1000)) / 1000;
  m_itemHelixVector->setText(1, QString("[%1, %2, %3]").arg(v[0]).arg(v[1]).arg(v[2]));
  for (int i = 0; i < 3 && i < m_itemHelixVector->childCount(); ++i)
    if (TreeWidgetItem* child = TreeWidgetItem::FromItem(m_itemHelixVector->child(i)))
      WriteNumber(child, v[i]);
}

void TrackPropertyTreeWidget::UpdateHelixAxisVisibility(TrackGroup* tg, int nVisibility)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemHelixAxis);
  m_itemHelixAxis->setColumn(1, nVisibility != 0 ? "On" : "Off", nVisibility != 0 ? 1 : 0);
}

// Changes one coordinate of the centre. The other two are read back from the group, not from the
// rows, and the whole point goes to the view. The child's position is the axis, 0 to 2.
void TrackPropertyTreeWidget::SetHelixCenter(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  if (!tg || !view || !item || item->parent() != m_itemHelixCenter)
    return;
  const int at = ChildIndex(item);
  if (at < 0 || at > 2)
    return;
  double c[3];
  tg->GetHelixCenter(c);
  c[at] = value;
  view->SetTrackGroupHelixCenter(c, tg);
}

// Works like SetHelixCenter for the vector's rows: the parent test ties the sender to this row,
// and its position picks the component to replace.
void TrackPropertyTreeWidget::SetHelixVector(double value)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  TrackWindow* view = GetTrackWindow();
  TreeWidgetItem* item = SenderItem();
  if (!tg || !view || !item || item->parent() != m_itemHelixVector)
    return;
  const int at = ChildIndex(item);
  if (at < 0 || at > 2)
    return;
  double v[3];
  tg->GetHelixVector(v);
  v[at] = value;
  view->SetTrackGroupHelixVector(v, tg);
}

// Shows the mode and fits the radius editor to it. Plain lines use neither radius nor sides, so
// both rows are hidden for them and the radius editor keeps its earlier options.
void TrackPropertyTreeWidget::UpdateShadingMode(TrackGroup* tg, int mode)
{
  if (!IsCurrent(tg))
    return;
  {
    const QSignalBlocker block(m_itemRender);
    const QStringList entries = QStringList() << "Line"
                                              << "Tube"
                                              << "Shaded Line"
                                              << "End Points Only";
    m_itemRender->setColumn(1, entries.value(mode), mode);
    if (mode != ShadingModeLine)
    {
      QVariantMap options;
      // Shaded lines get a smaller range and finer steps than tubes and end points, with three
      // decimals so that a step of 0.002 is visible.
      if (mode == ShadingModeShadedLine)
      {
        options["Range"] = Range(0.001, 0.5);
        options["SingleStep"] = 0.002;
        options["Decimals"] = 3;
      }
      else
      {
        options["Range"] = Range(0.01, 1);
        options["SingleStep"] = 0.01;
      }
      {
        // The new range goes in before UpdateRadius writes the value, so the number is written to
        // an editor that already has the limits of this mode.
        const QSignalBlocker blockRadius(m_itemRadius);
        m_itemRadius->setEditor(1, EditorTypeDoubleSpinBoxSlider, options);
      }
      UpdateRadius(tg, tg->GetRadius());
    }
  }
  m_itemRadius->setHidden(mode == ShadingModeLine);
  m_itemNumberOfSides->setHidden(mode == ShadingModeLine);
}

void TrackPropertyTreeWidget::UpdateRadius(TrackGroup* tg, double radius)
{
  if (IsCurrent(tg))
    WriteNumber(m_itemRadius, radius);
}

void TrackPropertyTreeWidget::UpdateNumberOfSides(TrackGroup* tg, int sides)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemNumberOfSides);
  m_itemNumberOfSides->setColumn(1, QString::number(sides), sides);
}

// The brightness value is shown in the saturation row, the one UpdateColorCode hides under the
// disk colour code.
void TrackPropertyTreeWidget::UpdateBrightness(TrackGroup* tg, double brightness)
{
  if (IsCurrent(tg))
    WriteNumber(m_itemSaturation, brightness);
}

void TrackPropertyTreeWidget::UpdateOpacity(TrackGroup* tg, double opacity)
{
  if (IsCurrent(tg))
    WriteNumber(m_itemOpacity, opacity);
}
