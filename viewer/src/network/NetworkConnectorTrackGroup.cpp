// Track-group messages: the view's group, slice-filter and ROI-filter changes out to the peers, and
// the peers' changes in through the view's setters.

#include "NetworkConnector.h"

#include "NetworkDataPacker.h"
#include "NetworkValueChecks.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackView.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace NetworkValues;

namespace
{
using SignalPair = std::pair<const char*, const char*>;

// The group's connections in their order: view signal, connector slot.
std::vector<SignalPair> TrackGroupConnections()
{
  // Slots get the group and, where needed, the ROI or slice filter, and the senders read the new
  // values from those. Two slots keep more: the property threshold its index, as a group can hold
  // a range for several properties, and the deletion its ID.
  return {
      {SIGNAL(TrackGroupNameChanged(TrackGroup*, QString)), SLOT(SendTrackGroupNameChanged(TrackGroup*))},
      {SIGNAL(TrackGroupLengthThresholdChanged(TrackGroup*, double, double)),
       SLOT(SendTrackGroupLengthThresholdChanged(TrackGroup*))},
      {SIGNAL(TrackGroupPropertyThresholdChanged(TrackGroup*, double, double, int)),
       SLOT(SendTrackGroupPropertyThresholdChanged(TrackGroup*, double, double, int))},
      {SIGNAL(TrackGroupShadingModeChanged(TrackGroup*, int)),
       SLOT(SendTrackGroupShadingModeChanged(TrackGroup*))},
      {SIGNAL(TrackGroupRadiusChanged(TrackGroup*, double)), SLOT(SendTrackGroupRadiusChanged(TrackGroup*))},
      {SIGNAL(TrackGroupNumberOfSidesChanged(TrackGroup*, int)),
       SLOT(SendTrackGroupNumberOfSidesChanged(TrackGroup*))},
      {SIGNAL(TrackGroupColorCodeChanged(TrackGroup*, int)),
       SLOT(SendTrackGroupColorCodeChanged(TrackGroup*))},
      {SIGNAL(TrackGroupSolidColorChanged(TrackGroup*, QColor)),
       SLOT(SendTrackGroupSolidColorChanged(TrackGroup*))},
      {SIGNAL(TrackGroupBrightnessChanged(TrackGroup*, double)),
       SLOT(SendTrackGroupBrightnessChanged(TrackGroup*))},
      {SIGNAL(TrackGroupAdded(TrackGroup*)), SLOT(SendTrackGroupAdded(TrackGroup*))},
      {SIGNAL(TrackGroupDeleted(TrackGroup*, int)), SLOT(SendTrackGroupDeleted(TrackGroup*, int))},
      {SIGNAL(TrackGroupVisibilityChanged(TrackGroup*, int)),
       SLOT(SendTrackGroupVisibilityChanged(TrackGroup*))},
      {SIGNAL(TrackGroupScalarIndexChanged(TrackGroup*, int)),
       SLOT(SendTrackGroupScalarIndexChanged(TrackGroup*))},
      {SIGNAL(TrackGroupHelixCenterChanged(TrackGroup*)),
       SLOT(SendTrackGroupHelixCenterChanged(TrackGroup*))},
      {SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)),
       SLOT(SendTrackGroupHelixVectorChanged(TrackGroup*))},
      {SIGNAL(TrackGroupHelixAxisShown(TrackGroup*, int)), SLOT(SendTrackGroupHelixAxisShown(TrackGroup*))},
      {SIGNAL(SkipEnabled(TrackGroup*, bool)), SLOT(SendTrackGroupSkipEnabled(TrackGroup*))},
      {SIGNAL(SkipChanged(TrackGroup*, double)), SLOT(SendTrackGroupSkipChanged(TrackGroup*))},
      {SIGNAL(ROIFilterAdded(TrackGroup*, ROI*)), SLOT(SendROIFilterAdded(TrackGroup*, ROI*))},
      {SIGNAL(ROIFilterRemoved(TrackGroup*, ROI*)), SLOT(SendROIFilterRemoved(TrackGroup*, ROI*))},
      {SIGNAL(ROIFilterTestModeChanged(TrackGroup*, ROI*, int)),
       SLOT(SendROIFilterTestModeChanged(TrackGroup*, ROI*))},
      {SIGNAL(ROIFilterEnabled(TrackGroup*, ROI*, bool)), SLOT(SendROIFilterEnabled(TrackGroup*, ROI*))},
      {SIGNAL(SliceFilterSliceChanged(TrackGroup*, TrackFilterBySlice*, int)),
       SLOT(SendSliceFilterSliceChanged(TrackGroup*, TrackFilterBySlice*))},
      {SIGNAL(SliceFilterThicknessChanged(TrackGroup*, TrackFilterBySlice*, int)),
       SLOT(SendSliceFilterThicknessChanged(TrackGroup*, TrackFilterBySlice*))},
      {SIGNAL(SliceFilterAdded(TrackGroup*, TrackFilterBySlice*)),
       SLOT(SendSliceFilterAdded(TrackGroup*, TrackFilterBySlice*))},
      {SIGNAL(SliceFilterRemoved(TrackGroup*, TrackFilterBySlice*)),
       SLOT(SendSliceFilterRemoved(TrackGroup*, TrackFilterBySlice*))},
      {SIGNAL(SliceFilterEnabled(TrackGroup*, TrackFilterBySlice*, bool)),
       SLOT(SendSliceFilterEnabled(TrackGroup*, TrackFilterBySlice*))},
      {SIGNAL(SliceFilterTestModeChanged(TrackGroup*, TrackFilterBySlice*, int)),
       SLOT(SendSliceFilterTestModeChanged(TrackGroup*, TrackFilterBySlice*))},
      {SIGNAL(SliceFilterFrameShown(TrackGroup*, TrackFilterBySlice*, int)),
       SLOT(SendSliceFilterFrameShown(TrackGroup*, TrackFilterBySlice*))},
  };
}

// A slice filter's values against the grid.
bool SliceFilterValues(const QVariantMap& f, const TrackDoc* doc)
{
  // The plane is checked first because it is the index into m_nDim on the next line; any value
  // outside 0 to 2 would read past the grid's three sizes.
  if (!Int(f, "Plane", 0, 2))
    return false;
  const int dim = doc->m_nDim[I(f, "Plane")];
  // Slices count from 0 and thickness from 1. With 60 voxels along the plane's axis, the slice may
  // be 0 to 59 and the thickness 1 to 60.
  return Int(f, "Slice", 0, dim - 1) && Int(f, "Thickness", 1, dim) && Int(f, "TestMode", 0, 3);
}
} // namespace

// Runs again after each message ParseTrackGroup applies, so Qt::UniqueConnection is needed to keep
// one connection for each pair. Without it a local change could go out several times.
void NetworkConnector::ConnectTrackGroupSignals()
{
  if (!m_view)
    return;
  for (const SignalPair& c : TrackGroupConnections())
    connect(m_view, c.first, this, c.second, Qt::UniqueConnection);
}

// Uses the same table as the connect, so a row added there is also silenced while a peer's change
// is applied.
void NetworkConnector::DisconnectTrackGroupSignals()
{
  if (!m_view)
    return;
  for (const SignalPair& c : TrackGroupConnections())
    disconnect(m_view, c.first, this, c.second);
}

// ---------------------------------------------------------------- Slots

void NetworkConnector::SendTrackGroupAdded(TrackGroup* tg, NetworkNode* node)
{
  // This slot and those after it, down to SendTrackGroupSkipChanged, only choose the event;
  // SendTrackGroup holds the shared work. They also take a node, which is passed through to
  // WriteToNodes.
  SendTrackGroup(tg, TrackGroupEventAdded, node);
}
void NetworkConnector::SendTrackGroupNameChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventName, node);
}
void NetworkConnector::SendTrackGroupLengthThresholdChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventLengthThreshold, node);
}
// The two range values from the signal are left unnamed because SendTrackGroup asks the group for
// them. The index has to be passed on, since the group alone cannot tell which property changed.
void NetworkConnector::SendTrackGroupPropertyThresholdChanged(TrackGroup* tg, double, double, int id,
                                                              NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventPropertyThreshold, node, id);
}
void NetworkConnector::SendTrackGroupShadingModeChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventShadingMode, node);
}
void NetworkConnector::SendTrackGroupRadiusChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventRadius, node);
}
void NetworkConnector::SendTrackGroupNumberOfSidesChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventNumberOfSides, node);
}
void NetworkConnector::SendTrackGroupColorCodeChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventColorCode, node);
}
void NetworkConnector::SendTrackGroupSolidColorChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventSolidColor, node);
}
void NetworkConnector::SendTrackGroupBrightnessChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventBrightness, node);
}
// For a deletion SendTrackGroup only compares the pointer with null and takes the ID from this
// argument, so nothing is read from the group itself.
void NetworkConnector::SendTrackGroupDeleted(TrackGroup* tg, int id, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventDeleted, node, id);
}
void NetworkConnector::SendTrackGroupVisibilityChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventVisibility, node);
}
void NetworkConnector::SendTrackGroupScalarIndexChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventScalarIndex, node);
}
void NetworkConnector::SendTrackGroupHelixCenterChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventHelixCenter, node);
}
void NetworkConnector::SendTrackGroupHelixVectorChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventHelixVector, node);
}
void NetworkConnector::SendTrackGroupHelixAxisShown(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventHelixAxisVisibility, node);
}
void NetworkConnector::SendTrackGroupSkipEnabled(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventSkipEnabled, node);
}
void NetworkConnector::SendTrackGroupSkipChanged(TrackGroup* tg, NetworkNode* node)
{
  SendTrackGroup(tg, TrackGroupEventSkip, node);
}
void NetworkConnector::SendSliceFilterSliceChanged(TrackGroup* tg, TrackFilterBySlice* filter,
                                                   NetworkNode* node)
{
  // The slice-filter slots hand over both group and filter, because a peer finds the filter by its
  // ID within the group.
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterSlice, node);
}
void NetworkConnector::SendSliceFilterThicknessChanged(TrackGroup* tg, TrackFilterBySlice* filter,
                                                       NetworkNode* node)
{
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterThickness, node);
}
void NetworkConnector::SendSliceFilterAdded(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node)
{
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterAdded, node);
}
void NetworkConnector::SendSliceFilterRemoved(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node)
{
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterRemoved, node);
}
void NetworkConnector::SendSliceFilterEnabled(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node)
{
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterEnabled, node);
}
void NetworkConnector::SendSliceFilterTestModeChanged(TrackGroup* tg, TrackFilterBySlice* filter,
                                                      NetworkNode* node)
{
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterTestMode, node);
}
void NetworkConnector::SendSliceFilterFrameShown(TrackGroup* tg, TrackFilterBySlice* filter,
                                                 NetworkNode* node)
{
  SendSliceFilter(tg, filter, TrackGroupEventSliceFilterFrameShown, node);
}
void NetworkConnector::SendROIFilterAdded(TrackGroup* tg, ROI* roi, NetworkNode* node)
{
  // The ROI-filter slots pass the ROI and not the filter; SendROIFilter looks the filter up in the
  // group by the ROI's ID.
  SendROIFilter(tg, roi, TrackGroupEventROIFilterAdded, node);
}
void NetworkConnector::SendROIFilterRemoved(TrackGroup* tg, ROI* roi, NetworkNode* node)
{
  SendROIFilter(tg, roi, TrackGroupEventROIFilterRemoved, node);
}
void NetworkConnector::SendROIFilterTestModeChanged(TrackGroup* tg, ROI* roi, NetworkNode* node)
{
  SendROIFilter(tg, roi, TrackGroupEventROIFilterTestMode, node);
}
void NetworkConnector::SendROIFilterEnabled(TrackGroup* tg, ROI* roi, NetworkNode* node)
{
  SendROIFilter(tg, roi, TrackGroupEventROIFilterEnabled, node);
}

// ---------------------------------------------------------------- Senders

void NetworkConnector::SendTrackGroup(TrackGroup* tg, TrackGroupEvent event, NetworkNode* node, int value)
{
  // With no peer to write to, or no group, nothing is packed.
  if (!HasListedNode() || !tg)
    return;
  // A new group goes out whole, packed by PackTrackGroup, so it takes none of the small map built
  // below. The other events send the ID, the event and only the field that changed.
  if (event == TrackGroupEventAdded)
  {
    WriteToNodes(m_packer->PackTrackGroup(tg), node);
    return;
  }
  QVariantMap map;
  map["Type"] = QStringLiteral("TrackGroup");
  // The value argument has two uses: the ID for a deletion here, and the property index for a
  // property threshold below. Other events ignore it.
  map["ID"] = event == TrackGroupEventDeleted ? value : tg->GetID();
  map["Event"] = int(event);
  // Scratch space shared by the cases: ranges fill the first two entries, helix centre and vector
  // all three.
  double v3[3];
  switch (event)
  {
  case TrackGroupEventName:
    map["Name"] = tg->GetName();
    break;
  case TrackGroupEventLengthThreshold:
    tg->GetLengthThreshold(v3);
    map["LengthLow"] = v3[0];
    map["LengthHigh"] = v3[1];
    // The unit the range is held in, as a scene names its unit: the peer may count in the other one.
    map["LengthUnit"] =
        tg->GetLengthInMM() ? int(TrackView::LengthUnitMillimeter) : int(TrackView::LengthUnitVoxel);
    break;
  case TrackGroupEventPropertyThreshold:
    map["PropertyIndex"] = value;
    // The index is sent in either case, but the range only when the group returns one; otherwise
    // v3 was never filled and would send stray numbers.
    if (tg->GetPropertyThreshold(value, v3))
    {
      map["PropertyLow"] = v3[0];
      map["PropertyHigh"] = v3[1];
    }
    break;
  case TrackGroupEventShadingMode:
    map["ShadingMode"] = tg->GetShadingMode();
    break;
  case TrackGroupEventRadius:
    map["Radius"] = tg->GetRadius();
    break;
  case TrackGroupEventNumberOfSides:
    map["NumberOfSides"] = tg->GetNumberOfSides();
    break;
  case TrackGroupEventColorCode:
    map["ColorCode"] = tg->GetColorCode();
    break;
  case TrackGroupEventSolidColor:
  {
    int rgb[3];
    tg->GetSolidColor(rgb);
    // The group gives its colour as whole numbers, so unlike an ROI's colour it needs no scaling.
    map["SolidColor"] = QColor(rgb[0], rgb[1], rgb[2]);
    break;
  }
  case TrackGroupEventBrightness:
    map["Brightness"] = tg->GetBrightness();
    break;
  case TrackGroupEventVisibility:
    // Sent as the number 1 or 0, which ParseTrackGroup hands to SetTrackGroupVisibility as an int.
    map["Visibility"] = tg->IsVisible() ? 1 : 0;
    break;
  case TrackGroupEventScalarIndex:
    map["ScalarIndex"] = tg->GetScalarIndex();
    break;
  case TrackGroupEventHelixCenter:
    tg->GetHelixCenter(v3);
    map["HelixCenterX"] = v3[0];
    map["HelixCenterY"] = v3[1];
    map["HelixCenterZ"] = v3[2];
    break;
  case TrackGroupEventHelixVector:
    tg->GetHelixVector(v3);
    map["HelixVectorX"] = v3[0];
    map["HelixVectorY"] = v3[1];
    map["HelixVectorZ"] = v3[2];
    break;
  case TrackGroupEventHelixAxisVisibility:
    map["HelixAxisVisibility"] = tg->GetHelixAxisVisibility();
    break;
  case TrackGroupEventSkipEnabled:
    map["SkipEnabled"] = tg->IsSkipEnabled();
    break;
  case TrackGroupEventSkip:
    map["Skip"] = tg->GetSkip();
    break;
  // A deletion ends up here: ID and event are all the peer needs.
  default:
    break;
  }
  WriteToNodes(map, node);
}

void NetworkConnector::SendSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter, TrackGroupEvent event,
                                       NetworkNode* node)
{
  // Group and filter are both needed, as each gives one of the two IDs in the message.
  if (!HasListedNode() || !tg || !filter)
    return;
  QVariantMap map;
  map["Type"] = QStringLiteral("TrackGroup");
  map["ID"] = tg->GetID();
  // Slice filters are addressed by two IDs, the group's and their own. The peer gives its copy the
  // same SliceID when it is added, so that later messages find it.
  map["SliceID"] = filter->GetID();
  map["Event"] = int(event);
  // An added filter passes each of these tests and sends all its settings. Another event sends its
  // own field alone: a thickness change carries Thickness beside the IDs and the event, and a
  // removal carries no setting at all.
  if (event == TrackGroupEventSliceFilterSlice || event == TrackGroupEventSliceFilterAdded)
    map["Slice"] = filter->m_nSlice;
  if (event == TrackGroupEventSliceFilterThickness || event == TrackGroupEventSliceFilterAdded)
    map["Thickness"] = filter->m_nThickness;
  if (event == TrackGroupEventSliceFilterEnabled || event == TrackGroupEventSliceFilterAdded)
    map["Enabled"] = filter->IsEnabled();
  if (event == TrackGroupEventSliceFilterTestMode || event == TrackGroupEventSliceFilterAdded)
    map["TestMode"] = filter->m_nTestMode;
  if (event == TrackGroupEventSliceFilterFrameShown || event == TrackGroupEventSliceFilterAdded)
    map["FrameShown"] = filter->m_bVisible;
  // The plane goes out only with a new filter. Later slice and thickness messages leave it out,
  // and the receiver checks them against the plane of its own copy.
  if (event == TrackGroupEventSliceFilterAdded)
    map["Plane"] = filter->m_nPlane;
  WriteToNodes(map, node);
}

// The message names the ROI and not the filter, so the ROI must be known to the peer under the
// same ID for the change to have an effect.
void NetworkConnector::SendROIFilter(TrackGroup* tg, ROI* roi, TrackGroupEvent event, NetworkNode* node)
{
  if (!HasListedNode() || !tg || !roi)
    return;
  QVariantMap map;
  map["Type"] = QStringLiteral("TrackGroup");
  map["ID"] = tg->GetID();
  map["ROIID"] = roi->GetID();
  map["Event"] = int(event);
  // The group may have no filter for this ROI, for instance once it has been removed. The message
  // then still goes out with its IDs and event, but without settings, and the receiver treats both
  // settings of an added filter as optional.
  if (TrackFilterByROI* filter = tg->GetROIFilter(roi->GetID()))
  {
    if (event == TrackGroupEventROIFilterAdded || event == TrackGroupEventROIFilterTestMode)
      map["TestMode"] = filter->m_nTestMode;
    if (event == TrackGroupEventROIFilterAdded || event == TrackGroupEventROIFilterEnabled)
      map["Enabled"] = filter->IsEnabled();
  }
  WriteToNodes(map, node);
}

// ---------------------------------------------------------------- Receiver

bool NetworkConnector::CheckTrackGroupValues(int event, const QVariantMap& data) const
{
  // All checks here are made before ParseTrackGroup changes anything, so a refused message leaves
  // the view as it was.
  const TrackDoc* doc = m_view->GetDocument();
  // At least 1, so that index 0 stays valid for data without scalars: with none the range is 0 to
  // 0, with three it is 0 to 2.
  const int scalars = std::max(doc->GetNumberOfScalars(), 1);
  switch (event)
  {
  case TrackGroupEventAdded:
  {
    // A new group must bring all of these drawing values, each within the same limits as in its
    // single-change event below.
    if (!Int(data, "ShadingMode", 0, 3) || !Positive(data, "Radius") || !Int(data, "NumberOfSides", 3, 64) ||
        !Int(data, "ColorCode", 0, 7) || !ValidColor(data.value("SolidColor")) ||
        !Int(data, "ScalarIndex", 0, scalars - 1) || !Real(data, "Brightness"))
      return false;
    // The numbers read into v3 are thrown away. The calls only prove that each entry yields three
    // numbers; UnpackTrackGroup works from the message again later.
    double v3[3];
    if (!NetworkDataPacker::ReadNumbers(data.value("HelixCenter"), v3, 3) ||
        !NetworkDataPacker::ReadNumbers(data.value("HelixVector"), v3, 3))
      return false;
    // A missing list reads as empty, so a group without ROI filters passes. One bad entry refuses
    // the whole group.
    for (const QVariant& entry : data.value("ROIFilter").toList())
      if (!Int(entry.toMap(), "TestMode", 0, 3))
        return false;
    // Each slice filter is checked against the grid in the same way as one that is added later by
    // itself.
    for (const QVariant& entry : data.value("SliceFilter").toList())
      if (!SliceFilterValues(entry.toMap(), doc))
        return false;
    return true;
  }
  case TrackGroupEventLengthThreshold:
    // The unit may be missing, and ParseTrackGroup then applies the range unscaled. If it is there
    // it must be one of the two known units, because it goes into the conversion. The range test
    // relies on voxel being the lower enumerator.
    return Real(data, "LengthLow") && Real(data, "LengthHigh") &&
           (!data.contains("LengthUnit") ||
            Int(data, "LengthUnit", TrackView::LengthUnitVoxel, TrackView::LengthUnitMillimeter));
  case TrackGroupEventPropertyThreshold:
    // With no properties in the document the upper bound is -1, so the range is empty and every
    // index is refused. With two properties, 0 and 1 pass.
    return Int(data, "PropertyIndex", 0, doc->GetNumberOfProperties() - 1) && Real(data, "PropertyLow") &&
           Real(data, "PropertyHigh");
  case TrackGroupEventShadingMode:
    return Int(data, "ShadingMode", 0, 3);
  case TrackGroupEventRadius:
    return Positive(data, "Radius");
  case TrackGroupEventNumberOfSides:
    return Int(data, "NumberOfSides", 3, 64);
  case TrackGroupEventColorCode:
    return Int(data, "ColorCode", 0, 7);
  case TrackGroupEventSolidColor:
    return ValidColor(data.value("SolidColor"));
  case TrackGroupEventBrightness:
    return Real(data, "Brightness");
  case TrackGroupEventScalarIndex:
    return Int(data, "ScalarIndex", 0, scalars - 1);
  case TrackGroupEventHelixCenter:
    return Real(data, "HelixCenterX") && Real(data, "HelixCenterY") && Real(data, "HelixCenterZ");
  case TrackGroupEventHelixVector:
    return Real(data, "HelixVectorX") && Real(data, "HelixVectorY") && Real(data, "HelixVectorZ");
  case TrackGroupEventSkip:
    // The limits 0 and 100 are themselves allowed.
    return Real(data, "Skip") && D(data, "Skip") >= 0 && D(data, "Skip") <= 100;
  case TrackGroupEventSliceFilterSlice:
  case TrackGroupEventSliceFilterThickness:
  {
    // Against the filter's own plane: the caller has found the filter.
    const TrackGroup* tg = m_view->GetTrackGroup(I(data, "ID"));
    // The filter is looked up here as well, because ParseTrackGroup fetches its own only after
    // this check has passed.
    const TrackFilterBySlice* filter = tg ? tg->GetSliceFilter(I(data, "SliceID")) : nullptr;
    // There is no plane to check against, so the message passes; ParseTrackGroup then finds no
    // filter either and does nothing, without an error to the peer.
    if (!filter)
      return true;
    // The limit depends on the filter's plane: in a 96 by 96 by 60 grid a filter on plane 2 takes
    // slices 0 to 59, one on plane 0 takes 0 to 95.
    const int dim = doc->m_nDim[filter->m_nPlane];
    return event == TrackGroupEventSliceFilterSlice ? Int(data, "Slice", 0, dim - 1)
                                                    : Int(data, "Thickness", 1, dim);
  }
  case TrackGroupEventSliceFilterAdded:
    // Here the plane comes from the message, as the filter does not exist yet.
    return SliceFilterValues(data, doc);
  case TrackGroupEventSliceFilterTestMode:
  case TrackGroupEventROIFilterTestMode:
    return Int(data, "TestMode", 0, 3);
  case TrackGroupEventROIFilterAdded:
    // SendROIFilter leaves the mode out when it finds no filter, so a missing one is accepted and
    // a present one must be in range.
    return !data.contains("TestMode") || Int(data, "TestMode", 0, 3);
  // Events that land here, such as names, deletions and on/off flags, have no range to check. An
  // event number without a case passes too and is then ignored by ParseTrackGroup.
  default:
    return true;
  }
}

void NetworkConnector::ParseTrackGroup(NetworkNode* node, const QVariantMap& data)
{
  const int event = data.value("Event").toInt();
  TrackGroup* tg = m_view->GetTrackGroup(data.value("ID").toInt());
  // Only an add may arrive without a matching group. The other cases below depend on this and use
  // tg without a test.
  if (!tg && event != TrackGroupEventAdded)
  {
    SendMessage2(tr("TrackGroup not found."), MessageLevelError, node);
    return;
  }
  // This must stay ahead of the switch, whose cases hand the values to the view without testing
  // their ranges again.
  if (!CheckTrackGroupValues(event, data))
  {
    ReplyInvalid(node);
    return;
  }
  // An unknown ROI gives no error here, since most events name none. The ROI-filter cases test the
  // pointer and skip the change when it is null.
  ROI* roi = m_view->GetROI(data.value("ROIID").toInt());
  // The group is null only for an add, which has no use for a slice filter.
  TrackFilterBySlice* filter = tg ? tg->GetSliceFilter(data.value("SliceID").toInt()) : nullptr;

  // From here to the connect at the end, changes to the view are not sent out, or each peer change
  // would be echoed back. A return from inside the switch would leave local changes unsent from
  // then on, so every case ends with a break.
  DisconnectTrackGroupSignals();
  double v3[3];
  switch (event)
  {
  case TrackGroupEventAdded:
    // A repeated add leaves the existing group untouched and only tells the sender.
    if (tg)
      SendMessage2(tr("TrackGroup already exists."), MessageLevelError, node);
    else if (TrackGroup* created = m_view->InitializeNewTrackGroup(nullptr, true))
    {
      // The group is filled before it is added, so the view takes it in with the peer's settings
      // already in place. If the view can make no group, nothing happens.
      m_packer->UnpackTrackGroup(data, created, m_view);
      m_view->AddTrackGroup(created);
    }
    break;
  case TrackGroupEventName:
    // The name goes through ReadName, as ROI names do, instead of being taken from the message as
    // it stands.
    m_view->SetTrackGroupName(NetworkDataPacker::ReadName(data.value("Name")), tg);
    break;
  case TrackGroupEventLengthThreshold:
  {
    // An older peer names no unit: its range is applied as it comes.
    const double factor = data.contains("LengthUnit")
                              ? m_view->LengthUnitFactor(I(data, "LengthUnit"), m_view->GetLengthUnit())
                              : 1.0;
    // Both ends are scaled by the same factor, from the sender's unit to the one this view counts
    // in. If the factor is 2, a range of 10 to 40 becomes 20 to 80.
    m_view->SetTrackGroupLengthThreshold(D(data, "LengthLow") * factor, D(data, "LengthHigh") * factor, tg);
    break;
  }
  case TrackGroupEventPropertyThreshold:
    m_view->SetTrackGroupPropertyThreshold(D(data, "PropertyLow"), D(data, "PropertyHigh"),
                                           I(data, "PropertyIndex"), tg);
    break;
  case TrackGroupEventShadingMode:
    m_view->SetTrackGroupShadingMode(I(data, "ShadingMode"), tg);
    break;
  case TrackGroupEventRadius:
    m_view->SetTrackGroupRadius(D(data, "Radius"), tg);
    break;
  case TrackGroupEventNumberOfSides:
    m_view->SetTrackGroupNumberOfSides(I(data, "NumberOfSides"), tg);
    break;
  case TrackGroupEventColorCode:
    m_view->SetTrackGroupColorCode(I(data, "ColorCode"), tg);
    break;
  case TrackGroupEventSolidColor:
    m_view->SetTrackGroupSolidColor(data.value("SolidColor").value<QColor>(), tg);
    break;
  case TrackGroupEventBrightness:
    m_view->SetTrackGroupBrightness(D(data, "Brightness"), tg);
    break;
  case TrackGroupEventDeleted:
    // Nothing after this call reads tg or filter, and it should stay so, as the view may have
    // freed them.
    m_view->DeleteTrackGroup(tg, true);
    break;
  case TrackGroupEventVisibility:
    m_view->SetTrackGroupVisibility(I(data, "Visibility"), tg);
    break;
  case TrackGroupEventScalarIndex:
    m_view->SetTrackGroupScalarIndex(I(data, "ScalarIndex"), tg);
    break;
  case TrackGroupEventHelixCenter:
    v3[0] = D(data, "HelixCenterX");
    v3[1] = D(data, "HelixCenterY");
    v3[2] = D(data, "HelixCenterZ");
    m_view->SetTrackGroupHelixCenter(v3, tg);
    break;
  case TrackGroupEventHelixVector:
    v3[0] = D(data, "HelixVectorX");
    v3[1] = D(data, "HelixVectorY");
    v3[2] = D(data, "HelixVectorZ");
    m_view->SetTrackGroupHelixVector(v3, tg);
    break;
  case TrackGroupEventHelixAxisVisibility:
    m_view->SetTrackGroupHelixAxisVisibility(I(data, "HelixAxisVisibility"), tg);
    break;
  case TrackGroupEventSkipEnabled:
    m_view->SetSkipEnabled(data.value("SkipEnabled").toBool(), tg);
    break;
  case TrackGroupEventSkip:
    m_view->SetSkip(D(data, "Skip"), tg);
    break;
  case TrackGroupEventSliceFilterSlice:
    // A filter that this side does not have is skipped without a reply; the other slice-filter
    // changes below do the same.
    if (filter)
      m_view->SetSliceFilterSlice(tg, filter, I(data, "Slice"));
    break;
  case TrackGroupEventSliceFilterThickness:
    if (filter)
      m_view->SetSliceFilterThickness(tg, filter, I(data, "Thickness"));
    break;
  case TrackGroupEventSliceFilterAdded:
    // A filter with this SliceID already there is kept as it is, so a repeated add makes no second
    // one.
    if (!filter)
    {
      // The filter is set up completely before AddSliceFilter, so that the view never works with
      // half of the settings. Plane, slice, thickness and mode have passed SliceFilterValues by
      // now.
      auto* added = new TrackFilterBySlice(I(data, "Plane"), I(data, "Slice"), 1);
      added->SetThickness(I(data, "Thickness"));
      added->SetTestMode(I(data, "TestMode"));
      added->SetEnabled(data.value("Enabled").toBool());
      added->m_bVisible = data.value("FrameShown").toBool();
      // Takes over the sender's ID. Later messages name the filter by it, and GetSliceFilter would
      // not find it under another one.
      added->SetID(I(data, "SliceID"));
      // The view takes the filter, and frees it when the group refuses it.
      m_view->AddSliceFilter(tg, added);
    }
    break;
  case TrackGroupEventSliceFilterRemoved:
    if (filter)
      m_view->RemoveSliceFilter(tg, filter);
    break;
  case TrackGroupEventSliceFilterEnabled:
    if (filter)
      m_view->EnableSliceFilter(tg, filter, data.value("Enabled").toBool());
    break;
  case TrackGroupEventSliceFilterTestMode:
    if (filter)
      m_view->SetSliceFilterTestMode(tg, filter, I(data, "TestMode"));
    break;
  case TrackGroupEventSliceFilterFrameShown:
    // The flag is turned into exactly 1 or 0, as the view's setter is passed a number.
    if (filter)
      m_view->ShowSliceFilterFrame(tg, filter, data.value("FrameShown").toBool() ? 1 : 0);
    break;
  case TrackGroupEventROIFilterAdded:
    // ToggleROIFilter switches between having the filter and not having it. Without the HasROI
    // test a repeated add would take the filter away again.
    if (roi && !tg->HasROI(roi))
    {
      // The toggle comes first because the mode and the enabled state belong to the filter it
      // creates.
      m_view->ToggleROIFilter(tg, roi);
      // The sender's settings follow, so that both sides select the same tracks.
      if (data.contains("TestMode"))
        m_view->SetROIFilterTestMode(tg, roi, I(data, "TestMode"));
      if (data.contains("Enabled"))
        m_view->EnableROIFilter(tg, roi, data.value("Enabled").toBool());
    }
    break;
  case TrackGroupEventROIFilterRemoved:
    // The reverse guard of the add: toggling an ROI that is not in the group would add it instead
    // of removing it.
    if (roi && tg->HasROI(roi))
      m_view->ToggleROIFilter(tg, roi);
    break;
  case TrackGroupEventROIFilterTestMode:
    if (roi)
      m_view->SetROIFilterTestMode(tg, roi, I(data, "TestMode"));
    break;
  case TrackGroupEventROIFilterEnabled:
    if (roi)
      m_view->EnableROIFilter(tg, roi, data.value("Enabled").toBool());
    break;
  default:
    break;
  }
  // Local changes go out again from here on. This line is reached whether or not the event had any
  // effect, including when a filter or ROI was not found.
  ConnectTrackGroupSignals();
}
