// Track group and filter setters of the 3-D view: each changes the model, then re-filters and rebuilds
// (MayUpdate), refreshes the group's colours and renders, or only renders, and announces the change.
// A signal goes out in one of three ways, as each setter says: always, only when the model reports a
// change, or only when MayUpdate started work (then after it).

#include "TrackView.h"

#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <memory>

namespace
{

// Guards the filter slots: a null group or filter counts as not held. The filter's address is
// compared without reading the filter, but the group is read and must exist. The const_cast just
// fits the list's element type.
bool Holds(const TrackGroup* tg, const TrackFilter* filter)
{
  return tg && filter && tg->GetFilters().contains(const_cast<TrackFilter*>(filter));
}

// Returns the first ordinary filter of the group that uses this ROI, or null when there is none or
// an argument is null. Cutters are looked up separately by FindCutFilter.
TrackFilterByROI* FindROIFilter(const TrackGroup* tg, const ROI* roi)
{
  if (!tg || !roi)
    return nullptr;
  for (TrackFilterByROI* f : tg->GetROIFilters())
    if (f->GetROI() == roi)
      return f;
  return nullptr;
}

// The cutting counterpart of FindROIFilter. The same ROI may filter and cut in one group, so the
// two searches are kept apart. The cast relies on the list having been fetched by type.
TrackFilterByROICutter* FindCutFilter(const TrackGroup* tg, const ROI* roi)
{
  if (!tg || !roi)
    return nullptr;
  for (TrackFilter* f : tg->GetTrackFiltersByType(TrackFilterTypeROICutter))
  {
    auto* cutter = static_cast<TrackFilterByROICutter*>(f);
    if (cutter->GetROI() == roi)
      return cutter;
  }
  return nullptr;
}

} // namespace

// Null stands for the current group, which may be null itself. Another pointer must be in the
// view's list, where it is compared by address before anyone reads it. A null result tells the
// setter to do nothing.
TrackGroup* TrackView::ResolveTrackGroup(TrackGroup* tg) const
{
  if (!tg)
    return m_pCurrentTrackGroup;
  return m_listTrackGroups.contains(tg) ? tg : nullptr;
}

// Finds the view's own ROI for a base class pointer, which gives the derived type without a cast.
// A ROI that is not in the view yields null.
ROI* TrackView::ListedROI(const SceneObjectData* roi) const
{
  for (ROI* listed : m_listROIs)
    if (listed == roi)
      return listed;
  return nullptr;
}

// ---------------------------------------------------------------- Group setters

void TrackView::SetTrackGroupLengthThreshold(double low, double high, TrackGroup* tg)
{
  // The limits are taken to be in the unit the view currently uses.
  SetTrackGroupLengthThresholdInUnit(low, high, m_nLengthUnit, tg);
}

// Lets the caller give the unit of the limits, independent of the view's. The signal carries the
// same two numbers, still in the caller's unit.
void TrackView::SetTrackGroupLengthThresholdInUnit(double low, double high, int unit, TrackGroup* tg)
{
  // The resolved group replaces the argument, so the code below and the signal name a real group
  // even when the caller passed null. The other setters use the same pattern.
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetLengthThreshold(low, high, unit == LengthUnitMillimeter);
  if (MayUpdate(false))
    emit TrackGroupLengthThresholdChanged(tg, low, high);
}

// The signal goes out after the threshold is stored, and just when MayUpdate started work. The
// property index comes first in the model's call but last in the signal.
void TrackView::SetTrackGroupPropertyThreshold(double low, double high, int index, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetPropertyThreshold(index, low, high);
  if (MayUpdate(false))
    emit TrackGroupPropertyThresholdChanged(tg, low, high, index);
}

// The percentage is stored as given, with no range check here. It is announced when MayUpdate
// started work.
void TrackView::SetSkip(double percent, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetSkip(percent);
  if (MayUpdate(false))
    emit SkipChanged(tg, percent);
}

// Switches skipping on or off without touching the percentage set by SetSkip.
void TrackView::SetSkipEnabled(bool bEnable, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->EnableSkip(bEnable);
  if (MayUpdate(false))
    emit SkipEnabled(tg, bEnable);
}

// Unlike the threshold setters, this announces the mode whether or not MayUpdate started work.
void TrackView::SetTrackGroupShadingMode(int mode, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetShadingMode(mode);
  MayUpdate(false);
  emit TrackGroupShadingModeChanged(tg, mode);
}

// The radius goes to the group unchecked and is announced even when it equals the old one.
void TrackView::SetTrackGroupRadius(double radius, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetRadius(radius);
  MayUpdate(false);
  emit TrackGroupRadiusChanged(tg, radius);
}

void TrackView::SetTrackGroupNumberOfSides(int sides, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetNumberOfSides(sides);
  MayUpdate(false);
  emit TrackGroupNumberOfSidesChanged(tg, sides);
}

// The spectrum is refreshed and MayUpdate called even when the code stays the same; the model's
// answer decides just about the signal. It is saved first, because the signal goes out last.
void TrackView::SetTrackGroupColorCode(int code, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  const bool changed = tg->SetColorCode(code, nullptr);
  UpdateScalarSpectrum(tg, true);
  MayUpdate(false);
  if (changed)
    emit TrackGroupColorCodeChanged(tg, code);
}

// Follows the same order as the colour code setter: model, spectrum, update, then a signal if the
// index really changed.
void TrackView::SetTrackGroupScalarIndex(int index, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  const bool changed = tg->SetScalarIndex(index);
  UpdateScalarSpectrum(tg, false);
  MayUpdate(false);
  if (changed)
    emit TrackGroupScalarIndexChanged(tg, index);
}

void TrackView::SetTrackGroupScalarSpectrum(const QVariantMap& spectrum, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  // QVariantMap iterates its keys in ascending text order.
  QList<double> stops;
  for (auto it = spectrum.constBegin(); it != spectrum.constEnd(); ++it)
  {
    // A key that is not a number becomes a stop at position 0 instead of being skipped.
    bool ok = false;
    double position = it.key().toDouble(&ok);
    if (!ok)
      position = 0;
    const QColor color = it.value().value<QColor>();
    // Each stop adds four numbers: the position, then red, green and blue from 0 to 1. Key "0.5"
    // with pure red adds 0.5, 1, 0, 0.
    stops << position << color.redF() << color.greenF() << color.blueF();
  }
  tg->SetScalarSpectrum(stops);
  // The stops must be in the group before its actors' colour table is updated from them.
  tg->UpdateActorLut();
  UpdateScalarSpectrum(tg, false);
  MayUpdate(false);
  emit TrackGroupScalarSpectrumChanged(tg, spectrum);
}

// Scheme, algorithm and invert share one signal, which carries no value, so a receiver has to read
// the setting from the group.
void TrackView::SetTrackGroupHelixScheme(int scheme, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetHelixScheme(scheme);
  MayUpdate(false);
  emit TrackGroupHelixAlgorithmChanged(tg);
}

void TrackView::SetTrackGroupHelixAlgorithm(int algorithm, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetHelixAlgorithm(algorithm);
  MayUpdate(false);
  emit TrackGroupHelixAlgorithmChanged(tg);
}

void TrackView::SetTrackGroupHelixInvert(int invert, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetHelixInvert(invert);
  MayUpdate(false);
  emit TrackGroupHelixAlgorithmChanged(tg);
}

// The array must hold three numbers. The null test comes first, so a missing centre ends the call
// before a group is looked up.
void TrackView::SetTrackGroupHelixCenter(double* centre3, TrackGroup* tg)
{
  if (!centre3 || !(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetHelixCenter(centre3);
  MayUpdate(false);
  emit TrackGroupHelixCenterChanged(tg);
}

void TrackView::SetTrackGroupHelixVector(double* vector3, TrackGroup* tg)
{
  // Only the zero vector has no direction: an axis along z or in the x-y plane is a valid axis.
  if (!vector3 || (vector3[0] == 0 && vector3[1] == 0 && vector3[2] == 0))
    return;
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  // The vector is passed on with the length it was given; it is not normalised here.
  tg->SetHelixVector(vector3);
  MayUpdate(false);
  emit TrackGroupHelixVectorChanged(tg);
}

// Showing the axis leaves tracks and filters alone, so a render is enough and MayUpdate is not
// called.
void TrackView::SetTrackGroupHelixAxisVisibility(int visible, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetHelixAxisVisibility(visible);
  Render();
  emit TrackGroupHelixAxisShown(tg, visible);
}

// An invalid colour is refused. When the model reports no change, the call ends without rendering
// or a signal.
void TrackView::SetTrackGroupSolidColor(const QColor& color, TrackGroup* tg)
{
  if (!color.isValid() || !(tg = ResolveTrackGroup(tg)))
    return;
  const int rgb[3] = {color.red(), color.green(), color.blue()};
  if (!tg->SetSolidColor(rgb))
    return;
  // A solid colour affects the colour table alone, so the tracks need no new filtering.
  tg->UpdateActorLut();
  Render();
  emit TrackGroupSolidColorChanged(tg, color);
}

// Renders and announces even when the brightness was already the same, unlike the solid colour.
void TrackView::SetTrackGroupBrightness(double brightness, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetBrightness(brightness);
  tg->UpdateActorLut();
  Render();
  emit TrackGroupBrightnessChanged(tg, brightness);
}

// Needs no update of the colour table, just a render.
void TrackView::SetTrackGroupOpacity(double opacity, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  tg->SetOpacity(opacity);
  Render();
  emit TrackGroupOpacityChanged(tg, opacity);
}

void TrackView::SetTrackGroupColorDiskWeightingFactor(double factor, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  // An unchanged factor ends the call here, without an update or a signal.
  if (!tg->SetColorDiskWeightingFactor(factor))
    return;
  // The factor shows in disk colouring alone. In another mode it is stored and announced without
  // an update, ready for when disk colouring is chosen.
  if (tg->m_nColorCode == TrackColorCodeDisk)
    MayUpdate(false);
  emit TrackGroupColorDiskWeightingFactorChanged(tg, factor);
}

void TrackView::SetTrackGroupColorDistanceFactor(double factor, TrackGroup* tg)
{
  if (!(tg = ResolveTrackGroup(tg)))
    return;
  if (!tg->SetColorDistanceFactor(factor))
    return;
  // Two colour modes depend on this factor; in the others it is just stored and announced.
  if (tg->m_nColorCode == TrackColorCodeDistanceToDisk || tg->m_nColorCode == TrackColorCodeGrid)
    MayUpdate(false);
  emit TrackGroupColorDistanceFactorChanged(tg, factor);
}

// Values above 0 show the group; 0 and negative values hide it. If no group is found, the null is
// ignored by ShowTrackGroup.
void TrackView::SetTrackGroupVisibility(int v, TrackGroup* tg)
{
  ShowTrackGroup(ResolveTrackGroup(tg), v > 0, true);
}

// The caller has already changed the filter; this just starts the filtering and announces it. A
// null group does not stand for the current one here.
void TrackView::UpdateTrackGroupFilterThreshold(TrackFilterByTrackGroup* filter, TrackGroup* tg)
{
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  if (MayUpdate(false))
    emit TrackGroupFilterChanged(tg, filter);
}

// Keeps the scalar indices of the groups right after one scalar has been removed. A negative
// replacement means there is none to switch to. MayUpdate runs once after the loop instead of once
// per group.
void TrackView::SwitchTrackGroupScalarIndex(int removed, int replacement)
{
  for (TrackGroup* tg : m_listTrackGroups)
  {
    if (replacement < 0)
    {
      // Without a replacement each group goes to index 0, and those coloured by scalar change to
      // colouring by direction. Just the colour change is announced.
      tg->SetScalarIndex(0);
      if (tg->m_nColorCode == TrackColorCodeScalar)
      {
        tg->SetColorCode(TrackColorCodeDirectional, nullptr);
        emit TrackGroupColorCodeChanged(tg, TrackColorCodeDirectional);
      }
      continue;
    }
    // Read once before any setter runs, so the comparisons below use the old index.
    const int s = tg->m_nScalarIndex;
    if (removed < s)
    {
      // Scalars behind the removed one move down by one: with scalar 1 removed, index 3 becomes 2,
      // while index 0 stays.
      tg->SetScalarIndex(s - 1);
      emit TrackGroupScalarIndexChanged(tg, s - 1);
    }
    else if (removed == s)
    {
      // The group was using the removed scalar, so it takes the replacement.
      tg->SetScalarIndex(replacement);
      // The index may stay the same number and still name other values.
      if (tg->m_nColorCode == TrackColorCodeScalar)
        tg->m_bNeedRebuild = true;
      emit TrackGroupScalarIndexChanged(tg, replacement);
    }
  }
  MayUpdate(false);
}

// ---------------------------------------------------------------- Visibility of groups

void TrackView::ShowTrackGroup(TrackGroup* tg, bool bShow, bool bRedraw)
{
  // A group already in the wanted state is left alone: there are no signals, and its ROIs keep
  // their own visibility even if it differs.
  if (!tg || !m_listTrackGroups.contains(tg) || tg->m_bVisible == bShow)
    return;
  tg->Show(bShow);
  // The same change is announced twice, once as a bool and once as 1 or 0, for receivers of either
  // form.
  emit TrackGroupShown(tg, bShow);
  emit TrackGroupVisibilityChanged(tg, bShow ? 1 : 0);
  // The ROIs follow their group. They are switched without redrawing, so that the whole change
  // costs one view update.
  ShowTrackGroupROIs(tg, bShow, false);
  if (bRedraw)
    UpdateView();
}

void TrackView::ShowTrackGroupROIs(TrackGroup* tg, bool bShow, bool bRedraw)
{
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  // The group hands out base class pointers, so ListedROI finds the view's own object for each.
  for (ROIData* roi : tg->GetROIs())
    ShowROI(ListedROI(roi), bShow, false);
  if (bRedraw)
    UpdateView();
}

// Acts on the current group. With no current group the call ends without a redraw.
void TrackView::ShowTrackGroup()
{
  ShowTrackGroup(m_pCurrentTrackGroup, true, true);
}

void TrackView::HideTrackGroup()
{
  ShowTrackGroup(m_pCurrentTrackGroup, false, true);
}

void TrackView::ShowAllTrackGroups()
{
  // Works on a copy, because a slot that receives the signals could change the view's list during
  // the loop. Each group is checked against the real list again before it is shown.
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* tg : groups)
    ShowTrackGroup(tg, true, false);
  // One update for all groups, which is why the calls in the loop ask for no redraw.
  UpdateView();
}

void TrackView::HideAllTrackGroups()
{
  // Copied for the same reason as when showing all groups.
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* tg : groups)
    ShowTrackGroup(tg, false, false);
  UpdateView();
}

// Shows the ROIs of the current group without changing whether the group itself is visible.
void TrackView::ShowTrackGroupROIs()
{
  ShowTrackGroupROIs(m_pCurrentTrackGroup, true, true);
}

void TrackView::HideTrackGroupROIs()
{
  ShowTrackGroupROIs(m_pCurrentTrackGroup, false, true);
}

// ---------------------------------------------------------------- Filter slots

void TrackView::SetSliceFilterSlice(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  // The membership test comes first, so the filter's slice is read just when the group really
  // holds it. An unchanged value ends the call, which also stops a control from echoing its own
  // signal.
  if (!Holds(tg, filter) || n == filter->m_nSlice)
    return;
  filter->SetSlice(n);
  // The view's slice in the filter's plane moves along, so the user sees where the tracks are
  // tested.
  SetSlice(filter->m_nPlane, n, false);
  MayUpdate(false);
  emit SliceFilterSliceChanged(tg, filter, n);
}

// Leaves the view's slice where it is, as the centre of the filter does not move.
void TrackView::SetSliceFilterThickness(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  if (!Holds(tg, filter) || n == filter->m_nThickness)
    return;
  filter->SetThickness(n);
  MayUpdate(false);
  emit SliceFilterThicknessChanged(tg, filter, n);
}

void TrackView::SetSliceFilterTestMode(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  if (!Holds(tg, filter) || n == filter->m_nTestMode)
    return;
  filter->SetTestMode(n);
  MayUpdate(false);
  emit SliceFilterTestModeChanged(tg, filter, n);
}

void TrackView::SetSliceFilterOperator(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  if (!Holds(tg, filter) || n == filter->m_nOperator)
    return;
  filter->SetOperator(n);
  MayUpdate(false);
  emit SliceFilterOperatorChanged(tg, filter, n);
}

// There is no test for an unchanged state; the signal depends on MayUpdate starting work.
void TrackView::EnableSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter, bool bEnable)
{
  if (!Holds(tg, filter))
    return;
  filter->SetEnabled(bEnable);
  if (MayUpdate(false))
    emit SliceFilterEnabled(tg, filter, bEnable);
}

void TrackView::ShowSliceFilterFrame(TrackGroup* tg, TrackFilterBySlice* filter, int n)
{
  if (!Holds(tg, filter))
    return;
  // Just the frame's visibility changes, so a view update is enough and the tracks are not
  // filtered again.
  filter->m_bVisible = n > 0;
  UpdateView();
  emit SliceFilterFrameShown(tg, filter, n);
}

// Takes over the filter from the caller once the checks have passed. If one of them fails, the
// filter is not touched and stays with its present owner.
void TrackView::AddSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter)
{
  if (!tg || !filter || !m_listTrackGroups.contains(tg))
    return;
  // Another group's filter stays with that group: taking it would destroy it under its owner.
  if (filter->GetOwner() && filter->GetOwner() != tg)
    return;
  // A filter the group refuses is destroyed by its unique_ptr, so it must not be used after this
  // return.
  if (!tg->AddFilter(std::unique_ptr<TrackFilter>(filter)))
    return;
  MayUpdate(false);
  emit SliceFilterAdded(tg, filter);
}

void TrackView::AddSliceFilter(TrackGroup* tg, int plane)
{
  TrackDoc* doc = GetDocument();
  // The plane indexes the three dimensions below. The group is checked before allocating, because
  // the other overload returns early without destroying the filter.
  if (!doc || !tg || plane < 0 || plane > 2 || !m_listTrackGroups.contains(tg))
    return;
  // The filter starts on the middle slice, by whole-number division: 91 slices give slice 45.
  AddSliceFilter(tg, new TrackFilterBySlice(plane, doc->m_nDim[plane] / 2, 1));
}

// A filter that this group does not hold is ignored, so one group cannot remove the filter of
// another.
void TrackView::RemoveSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter)
{
  if (!Holds(tg, filter))
    return;
  tg->RemoveFilter(filter);
  MayUpdate(false);
  emit SliceFilterRemoved(tg, filter);
}

void TrackView::RemoveROIFilter(TrackGroup* tg, ROI* roi)
{
  // The list test runs before the search, so a group that is not in the view is never read; a null
  // group fails it too. The other ROI filter slots start the same way.
  TrackFilterByROI* filter = m_listTrackGroups.contains(tg) ? FindROIFilter(tg, roi) : nullptr;
  if (!filter)
    return;
  tg->RemoveFilter(filter);
  MayUpdate(false);
  emit ROIFilterRemoved(tg, roi);
}

// Removes the filter if the ROI has one in this group, otherwise adds one. The signal goes out
// before MayUpdate here, and a refused filter gives none.
void TrackView::ToggleROIFilter(TrackGroup* tg, ROI* roi)
{
  if (!tg || !roi || !m_listTrackGroups.contains(tg))
    return;
  if (TrackFilterByROI* filter = FindROIFilter(tg, roi))
  {
    tg->RemoveFilter(filter);
    emit ROIFilterRemoved(tg, roi);
  }
  else if (tg->AddFilter(std::make_unique<TrackFilterByROI>(roi)))
    emit ROIFilterAdded(tg, roi);
  MayUpdate(false);
}

void TrackView::SetROIFilterTestMode(TrackGroup* tg, ROI* roi, int n)
{
  TrackFilterByROI* filter = m_listTrackGroups.contains(tg) ? FindROIFilter(tg, roi) : nullptr;
  if (!filter)
    return;
  filter->SetTestMode(n);
  // The mode is stored in any case, but announced just when work was started.
  if (MayUpdate(false))
    emit ROIFilterTestModeChanged(tg, roi, n);
}

// The filter stays in the group when disabled, keeping its test mode and operator.
void TrackView::EnableROIFilter(TrackGroup* tg, ROI* roi, bool bEnable)
{
  TrackFilterByROI* filter = m_listTrackGroups.contains(tg) ? FindROIFilter(tg, roi) : nullptr;
  if (!filter)
    return;
  filter->SetEnabled(bEnable);
  if (MayUpdate(false))
    emit ROIFilterEnabled(tg, roi, bEnable);
}

void TrackView::SetROIFilterOperator(TrackGroup* tg, ROI* roi, int n)
{
  TrackFilterByROI* filter = m_listTrackGroups.contains(tg) ? FindROIFilter(tg, roi) : nullptr;
  if (!filter)
    return;
  filter->SetOperator(n);
  if (MayUpdate(false))
    emit ROIFilterOperatorChanged(tg, roi, n);
}

// Works like ToggleROIFilter but on cutters, so an ordinary filter by the same ROI is neither
// found nor removed.
void TrackView::ToggleCutFilter(TrackGroup* tg, ROI* roi)
{
  if (!tg || !roi || !m_listTrackGroups.contains(tg))
    return;
  if (TrackFilterByROICutter* filter = FindCutFilter(tg, roi))
  {
    tg->RemoveFilter(filter);
    emit CutFilterRemoved(tg, roi);
  }
  else if (tg->AddFilter(std::make_unique<TrackFilterByROICutter>(roi)))
    emit CutFilterAdded(tg, roi);
  MayUpdate(false);
}

void TrackView::EnableCutFilter(TrackGroup* tg, ROI* roi, bool bEnable)
{
  // Finds cutters alone, so this cannot disable an ordinary filter that uses the same ROI.
  TrackFilterByROICutter* filter = m_listTrackGroups.contains(tg) ? FindCutFilter(tg, roi) : nullptr;
  if (!filter)
    return;
  filter->SetEnabled(bEnable);
  if (MayUpdate(false))
    emit CutFilterEnabled(tg, roi, bEnable);
}

void TrackView::ToggleTrackGroupFilter(TrackGroup* tg, TrackGroup* source)
{
  // Both groups must be in the view, since the filter will read its source for as long as it
  // exists.
  if (!tg || !source || !m_listTrackGroups.contains(tg) || !m_listTrackGroups.contains(source))
    return;
  if (TrackFilterByTrackGroup* filter = tg->GetTrackGroupFilter(source))
  {
    tg->RemoveFilter(filter);
    emit TrackGroupFilterRemoved(tg, filter);
  }
  else
  {
    // The group refuses (and destroys) a filter that would close a cycle.
    auto created = std::make_unique<TrackFilterByTrackGroup>(source);
    // The plain pointer is taken before the move, which leaves `created` empty. It is used just
    // when the group accepted the filter.
    TrackFilterByTrackGroup* added = created.get();
    if (tg->AddFilter(std::move(created)))
      emit TrackGroupFilterAdded(tg, added);
  }
  // Runs in every case, also when the group refused the filter.
  MayUpdate(false);
}

// The source is not checked against the view's list; it just serves to find the filter, and
// without a match nothing changes.
void TrackView::EnableTrackGroupFilter(TrackGroup* tg, TrackGroup* source, bool bEnable)
{
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  TrackFilterByTrackGroup* filter = tg->GetTrackGroupFilter(source);
  if (!filter)
    return;
  filter->SetEnabled(bEnable);
  if (MayUpdate(false))
    emit TrackGroupFilterEnabled(tg, filter, bEnable);
}
