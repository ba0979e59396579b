// ROI messages: the view's ROI changes out to the peers, and the peers' changes in through the view's
// setters.

#include "NetworkConnector.h"

#include "NetworkDataPacker.h"
#include "NetworkValueChecks.h"
#include "ROI.h"
#include "TrackView.h"

#include <memory>
#include <utility>
#include <vector>

using namespace NetworkValues;

namespace
{
using SignalPair = std::pair<const char*, const char*>;

// ConnectROISignals and DisconnectROISignals both walk this one table, so the second undoes just
// what the first set up. A new kind of ROI message needs a row here, its slot, and handling in
// SendROI, CheckROIValues and ParseROI.
std::vector<SignalPair> ROIConnections()
{
  // Qt matches these signatures as text at run time, so a misspelt one still compiles and merely
  // fails to connect. Slots other than SendROIDeleted take the ROI alone, because SendROI reads
  // the new value from it.
  return {
      {SIGNAL(ROINameChanged(ROI*, QString)), SLOT(SendROINameChanged(ROI*))},
      {SIGNAL(ROIColorChanged(ROI*, QColor)), SLOT(SendROIColorChanged(ROI*))},
      {SIGNAL(ROIRadiusChanged(ROI*, double)), SLOT(SendROIRadiusChanged(ROI*))},
      {SIGNAL(ROIOpacityChanged(ROI*, double)), SLOT(SendROIOpacityChanged(ROI*))},
      {SIGNAL(ROINormalChanged(ROI*)), SLOT(SendROINormalChanged(ROI*))},
      {SIGNAL(ROIThresholdChanged(ROI*, double, double)), SLOT(SendROIThresholdChanged(ROI*))},
      {SIGNAL(ROIAngleThresholdChanged(ROI*)), SLOT(SendROIAngleThresholdChanged(ROI*))},
      {SIGNAL(ROIAdded(ROI*)), SLOT(SendROIAdded(ROI*))},
      {SIGNAL(ROIDeleted(ROI*, int)), SLOT(SendROIDeleted(ROI*, int))},
      {SIGNAL(ROIEdited(ROI*)), SLOT(SendROIEdited(ROI*))},
      {SIGNAL(ROIMoved(ROI*)), SLOT(SendROIMoved(ROI*))},
      {SIGNAL(ROIVisibilityChanged(ROI*, int)), SLOT(SendROIVisibilityChanged(ROI*))},
      {SIGNAL(ROITypeChanged(ROI*, int)), SLOT(SendROITypeChanged(ROI*))},
  };
}

// A centre must be a voxel inside the grid: with dims[0] at 96, CenterX may run from 0 to 95.
bool Centre(const QVariantMap& data, const int* dims)
{
  return Int(data, "CenterX", 0, dims[0] - 1) && Int(data, "CenterY", 0, dims[1] - 1) &&
         Int(data, "CenterZ", 0, dims[2] - 1);
}

bool Normal(const QVariantMap& data)
{
  return Real(data, "NormalX") && Real(data, "NormalY") && Real(data, "NormalZ");
}

bool Opacity(const QVariantMap& data)
{
  // Real goes first, so that the range is tested only on a value it has accepted. Both 0 and 1 are
  // allowed.
  return Real(data, "Opacity") && D(data, "Opacity") >= 0 && D(data, "Opacity") <= 1;
}

bool Radius(const QVariantMap& data)
{
  return Positive(data, "Radius");
}
} // namespace

// ParseROI calls this after each message it applies. Qt::UniqueConnection keeps a repeated call
// from connecting a pair twice, which would send each change twice.
void NetworkConnector::ConnectROISignals()
{
  if (!m_view)
    return;
  for (const SignalPair& c : ROIConnections())
    connect(m_view, c.first, this, c.second, Qt::UniqueConnection);
}

// Names each pair in full, so other connections between the view and this object, such as those
// for track groups, stay in place.
void NetworkConnector::DisconnectROISignals()
{
  if (!m_view)
    return;
  for (const SignalPair& c : ROIConnections())
    disconnect(m_view, c.first, this, c.second);
}

// The slots from here to SendROITypeChanged differ only in the event they hand to SendROI, which
// picks the fields to send.
void NetworkConnector::SendROIAdded(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventAdded, node);
}
void NetworkConnector::SendROINameChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventName, node);
}
void NetworkConnector::SendROIColorChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventColor, node);
}
void NetworkConnector::SendROIOpacityChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventOpacity, node);
}
void NetworkConnector::SendROINormalChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventNormal, node);
}
void NetworkConnector::SendROIRadiusChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventRadius, node);
}
void NetworkConnector::SendROIThresholdChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventThreshold, node);
}
void NetworkConnector::SendROIAngleThresholdChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventAngleThreshold, node);
}
// The ID comes from the signal, but the pointer must still be valid, as SendROI reads the ROI's
// type for a deletion too.
void NetworkConnector::SendROIDeleted(ROI* roi, int id, NetworkNode* node)
{
  SendROI(roi, ROIEventDeleted, node, id);
}
void NetworkConnector::SendROIEdited(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventEdited, node);
}
void NetworkConnector::SendROIMoved(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventMoved, node);
}
void NetworkConnector::SendROIVisibilityChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventVisibility, node);
}
void NetworkConnector::SendROITypeChanged(ROI* roi, NetworkNode* node)
{
  SendROI(roi, ROIEventType, node);
}

void NetworkConnector::SendROI(ROI* roi, ROIEvent event, NetworkNode* node, int value)
{
  // Leaves before anything is packed when there is no peer to write to; packing a hand-drawn mask
  // would be wasted work.
  if (!HasListedNode() || !roi)
    return;
  QVariantMap map;
  map["Type"] = QStringLiteral("ROI");
  // The value argument is used for a deletion only; for other events the ROI gives its own ID.
  map["ID"] = event == ROIEventDeleted ? value : roi->GetID();
  map["Event"] = int(event);
  // The receiver needs the type to tell hand-drawn ROIs apart when one is edited or moved. For
  // ROIEventType it is the payload itself, which is why that event has no case below.
  map["ROIType"] = roi->GetType();
  switch (event)
  {
  case ROIEventAdded:
    // This replaces the whole map, including the keys set above, so PackROI has to supply those as
    // well.
    map = m_packer->PackROI(roi, m_view);
    break;
  case ROIEventName:
    map["Name"] = roi->GetName();
    break;
  case ROIEventColor:
    // The ROI holds its colour as fractions and the message as whole steps up to 255. The cast
    // cuts off the rest: 0.5 * 255 is 127.5 and goes out as 127.
    map["Color"] =
        QColor(int(roi->m_dColor[0] * 255), int(roi->m_dColor[1] * 255), int(roi->m_dColor[2] * 255));
    break;
  case ROIEventOpacity:
    map["Opacity"] = roi->m_dOpacity;
    break;
  case ROIEventNormal:
    map["NormalX"] = roi->m_dNormal[0];
    map["NormalY"] = roi->m_dNormal[1];
    map["NormalZ"] = roi->m_dNormal[2];
    break;
  case ROIEventRadius:
    map["Radius"] = roi->m_dRadius;
    break;
  case ROIEventThreshold:
    map["Low"] = roi->m_dImageThreshold[0];
    map["High"] = roi->m_dImageThreshold[1];
    break;
  case ROIEventAngleThreshold:
    map["AngleLow"] = roi->m_dAngleThreshold[0];
    map["AngleHigh"] = roi->m_dAngleThreshold[1];
    break;
  case ROIEventEdited:
    // Only a hand-drawn ROI has a mask to send; for other types an edit sends nothing.
    if (roi->GetType() != ROITypeHandDraw)
      return;
    m_packer->PackROIVolumeMask(roi, map);
    break;
  case ROIEventMoved:
    if (roi->GetType() == ROITypeHandDraw)
      return;
    // Centre and offset travel as one sum: a centre of 40 with an offset of 3 goes out as 43, and
    // the peer passes 43 to SetROICenter.
    map["CenterX"] = roi->m_nCenter[0] + roi->m_nOffset[0];
    map["CenterY"] = roi->m_nCenter[1] + roi->m_nOffset[1];
    map["CenterZ"] = roi->m_nCenter[2] + roi->m_nOffset[2];
    break;
  case ROIEventVisibility:
    map["Visibility"] = roi->IsVisible();
    break;
  default:
    break;
  }
  WriteToNodes(map, node);
}

bool NetworkConnector::CheckROIValues(int event, int kind, const QVariantMap& data) const
{
  int dims[3];
  float voxelSize[3];
  // Without volume information no event passes, not even a rename, because the bounds below come
  // from the grid.
  if (!m_view->GetVolumeInfo(dims, voxelSize))
    return false;
  switch (event)
  {
  case ROIEventAdded:
    if (!Int(data, "ROIType", 0, 5) || !Opacity(data))
      return false;
    if (data.contains("Color") && !ValidColor(data.value("Color")))
      return false;
    // The fields needed depend on the type: a mask for a hand-drawn ROI, an intensity range for
    // one made from an image, and a centre with a radius for the rest.
    if (kind == ROITypeHandDraw)
      return NetworkDataPacker::CheckROIVolumeMask(data, dims);
    if (kind == ROITypeFromImage)
      return Real(data, "Low") && Real(data, "High");
    if (!Centre(data, dims) || !Radius(data))
      return false;
    // A disk needs its normal and angle range on top of the centre and radius; other types pass
    // here without them.
    return kind != ROITypeDisk || (Normal(data) && Real(data, "AngleLow") && Real(data, "AngleHigh"));
  case ROIEventColor:
    return ValidColor(data.value("Color"));
  case ROIEventOpacity:
    return Opacity(data);
  case ROIEventNormal:
    return Normal(data);
  case ROIEventRadius:
    return Radius(data);
  case ROIEventThreshold:
    return Real(data, "Low") && Real(data, "High");
  case ROIEventAngleThreshold:
    return Real(data, "AngleLow") && Real(data, "AngleHigh");
  case ROIEventEdited:
    // An edit of another type passes unchecked, because ParseROI does nothing with it. The same
    // goes for a hand-drawn move below.
    return kind != ROITypeHandDraw || NetworkDataPacker::CheckROIVolumeMask(data, dims);
  case ROIEventMoved:
    return kind == ROITypeHandDraw || Centre(data, dims);
  case ROIEventType:
    return Int(data, "ROIType", 0, 5);
  default:
    return true;
  }
}

void NetworkConnector::ParseROI(NetworkNode* node, const QVariantMap& data)
{
  const int event = data.value("Event").toInt();
  const int kind = data.value("ROIType").toInt();
  ROI* roi = m_view->GetROI(data.value("ID").toInt());
  // Only an add may name an unknown ID, so the other cases below can use roi without testing it.
  if (!roi && event != ROIEventAdded)
  {
    SendMessage2(tr("ROI not found."), MessageLevelError, node);
    return;
  }
  if (!CheckROIValues(event, kind, data))
  {
    ReplyInvalid(node);
    return;
  }

  // The setters below make the view emit the same signals a local change does. Left connected,
  // they would send the peer's change straight back out. Every case must therefore reach
  // ConnectROISignals at the end; do not return from inside the switch.
  DisconnectROISignals();
  double v3[3];
  switch (event)
  {
  case ROIEventAdded:
    if (roi)
      SendMessage2(tr("ROI already exists."), MessageLevelError, node);
    else
    {
      int dims[3];
      float voxelSize[3];
      // The result needs no test here, since CheckROIValues has already refused the message if
      // this call fails.
      m_view->GetVolumeInfo(dims, voxelSize);
      auto created = std::make_unique<ROI>(dims, voxelSize);
      created->Initialize();
      // The ROI is filled before the view sees it. On success release() hands it to the view; on
      // failure the unique_ptr deletes it and the peer gets an error.
      if (m_packer->UnpackROI(data, created.get(), m_view))
        m_view->AddROI(created.release(), true);
      else
        SendMessage2(tr("ROI can not be loaded from image"), MessageLevelError, node);
    }
    break;
  case ROIEventName:
    m_view->SetROIName(NetworkDataPacker::ReadName(data.value("Name")), roi);
    break;
  case ROIEventColor:
    m_view->SetROIColor(data.value("Color").value<QColor>(), roi);
    break;
  case ROIEventOpacity:
    m_view->SetROIOpacity(D(data, "Opacity"), roi);
    break;
  case ROIEventNormal:
    v3[0] = D(data, "NormalX");
    v3[1] = D(data, "NormalY");
    v3[2] = D(data, "NormalZ");
    m_view->SetROINormal(v3, roi);
    break;
  case ROIEventRadius:
    m_view->SetROIRadius(D(data, "Radius"), roi);
    break;
  case ROIEventThreshold:
    m_view->SetROIThreshold(D(data, "Low"), D(data, "High"), roi);
    break;
  case ROIEventAngleThreshold:
    m_view->SetROIAngleThreshold(D(data, "AngleLow"), D(data, "AngleHigh"), roi);
    break;
  case ROIEventDeleted:
    m_view->DeleteROI(roi, true);
    break;
  case ROIEventEdited:
    if (kind == ROITypeHandDraw)
    {
      // The size prefix was right, the stream behind it was not.
      if (m_packer->UnpackROIVolumeMask(data, roi))
        m_view->UpdateEditedROI(roi);
      else
        ReplyInvalid(node);
    }
    break;
  case ROIEventMoved:
    // Mirrors SendROI, which sends no move for a hand-drawn ROI.
    if (kind != ROITypeHandDraw)
    {
      int voxel[3] = {data.value("CenterX").toInt(), data.value("CenterY").toInt(),
                      data.value("CenterZ").toInt()};
      m_view->SetROICenter(voxel, roi);
    }
    break;
  case ROIEventVisibility:
    m_view->SetROIVisibility(data.value("Visibility").toInt(), roi);
    break;
  case ROIEventType:
    m_view->SetROIType(kind, roi);
    break;
  default:
    break;
  }
  ConnectROISignals();
}
