// Dispatch of received maps, text messages, camera and scene sync, and the three view-level groups
// (images, global settings, scene-object labels).

#include "NetworkConnector.h"

#include "NetworkDataPacker.h"
#include "SceneObjectData.h"
#include "SceneWriter.h"
#include "TrackDoc.h"
#include "TrackView.h"

#include <QTemporaryFile>

#include <vtkCamera.h>
#include <vtkFollower.h>

#include <cmath>

namespace
{
// Fails when the key is missing or its value does not convert to an integer. In both cases out is
// still overwritten, normally with 0, so a caller must test the result and not look for a changed
// value.
bool ReadInt(const QVariantMap& data, const char* key, int& out)
{
  bool ok = false;
  out = data.value(key).toInt(&ok);
  return ok;
}

// As ReadInt, but a NaN or an infinity that converts without error also counts as a failure.
// Callers can therefore compare the value with a range, or hand it to a setter, knowing that it is
// finite.
bool ReadReal(const QVariantMap& data, const char* key, double& out)
{
  bool ok = false;
  out = data.value(key).toDouble(&ok);
  return ok && std::isfinite(out);
}

// Both ends belong to the range. For an axis of 128 slices the caller passes 0 and 127, so 127
// passes and 128 fails. If high is below low, as with an axis of 0 slices, no value passes.
bool InRange(int v, int low, int high)
{
  return v >= low && v <= high;
}
} // namespace

// Entry point for every map a link delivers. It sorts by "Type" and passes the originating node
// along, so that an error reply goes to that peer alone. A type that matches no branch is dropped
// without a reply.
void NetworkConnector::ParseIncomingData(const QVariantMap& data)
{
  // sender() is only set while the slot runs in answer to a signal. Called directly as a plain
  // method, this would find no node and return without reading the map.
  NetworkNode* node = qobject_cast<NetworkNode*>(sender());
  if (!node)
    return;
  const QString type = data.value(QStringLiteral("Type")).toString();
  // The handshake is handled before the link-state test, since "Call", "Accept" and "Reject"
  // arrive while the link is not yet open. Moving it below the test would mean that no link could
  // ever be accepted.
  if (type == QLatin1String("Talk"))
  {
    HandleTalk(node, data);
    return;
  }
  // Nothing but the handshake is read from a link that has not been accepted.
  if (node->GetLinkState() != NetworkNode::LinkOpen)
    return;

  // Null both when there is no view and when the view has no document. The branches that test doc
  // therefore also guarantee a live m_view to ParseScene, ParseROI, ParseTrackGroup and
  // ParseSceneObject. Image and global events do not ask for a document.
  TrackDoc* doc = m_view ? m_view->GetDocument() : nullptr;
  if (type == QLatin1String("Message"))
  {
    QString text;
    int level = 0;
    if (m_packer->UnpackMessage(data, text, level))
      emit Message(node, text, level);
  }
  else if (type == QLatin1String("Camera"))
    ApplyCamera(data);
  else if (type == QLatin1String("Scene"))
  {
    if (!doc)
      SendMessage2(tr("Remote host does not have data loaded."), MessageLevelError, node);
    else
      ParseScene(node, data);
  }
  else if (type == QLatin1String("ROI"))
  {
    if (!doc)
      SendMessage2(tr("Remote host does not have data loaded. ROI can not be synced."), MessageLevelError,
                   node);
    else
      ParseROI(node, data);
  }
  else if (type == QLatin1String("TrackGroup"))
  {
    if (!doc)
      SendMessage2(tr("Remote host does not have data loaded. TrackGroup can not be synced"),
                   MessageLevelError, node);
    else
      ParseTrackGroup(node, data);
  }
  else if (type == QLatin1String("SceneObject"))
  {
    if (!doc)
      SendMessage2(tr("Remote host does not have data loaded. SceneObject can not be synced"),
                   MessageLevelError, node);
    else
      ParseSceneObject(node, data);
  }
  else if (type == QLatin1String("GlobalEvent"))
    ParseGlobalEvent(node, data);
  else if (type == QLatin1String("Image"))
    ParseImageEvent(node, data);
}

// The answer goes to the offending peer as an ordinary text message at error level, not as a
// special frame type. Callers return straight after it, before any signal group is dropped or any
// setter runs.
void NetworkConnector::ReplyInvalid(NetworkNode* node)
{
  SendMessage2(tr("Invalid value."), MessageLevelError, node);
}

// ---------------------------------------------------------------- Text, camera, scene

void NetworkConnector::SendMessage2(const QString& msg, int level, NetworkNode* node)
{
  WriteToNodes(m_packer->PackMessage(msg, level), node);
}

// A local user's request or a newly opened link can land here before data is loaded; nothing is
// sent then. The listed-node test also applies when a particular node is given.
void NetworkConnector::SendCamera(NetworkNode* node)
{
  if (!m_view || !m_view->GetDocument() || !HasListedNode())
    return;
  WriteToNodes(m_packer->PackCamera(m_view->GetCamera()), node);
}

// The received values are unpacked straight into the view's own camera, so no setter is involved.
// If unpacking fails, no render is scheduled.
void NetworkConnector::ApplyCamera(const QVariantMap& data)
{
  if (!m_view || !m_packer->UnpackCamera(data, m_view->GetCamera()))
    return;
  // A burst of cameras renders once, after the last.
  m_timerRender.start();
}

// The view is held by a QPointer, which reads null once the view is destroyed, so a render that
// comes due late does nothing.
void NetworkConnector::CommitRender()
{
  if (m_view)
    m_view->CommitRender();
}

// The whole scene is serialised as text lines before it is packed, which is why the cheap tests
// come first: with nobody listening the writer is not run at all.
void NetworkConnector::SendScene(NetworkNode* node)
{
  if (!m_view || !m_view->GetDocument() || !HasListedNode())
    return;
  QStringList lines;
  SceneWriter(m_view).WriteWholeScene(lines, true);
  WriteToNodes(m_packer->PackScene(lines), node);
}

void NetworkConnector::ParseScene(NetworkNode* node, const QVariantMap& data)
{
  // Declared in this scope so that the temporary file still exists while LoadScene reads it;
  // QTemporaryFile removes its file when it is destroyed.
  QTemporaryFile file;
  QString path;
  if (!m_packer->UnpackScene(data, file, path))
    return;
  // Guards against the link being deleted while the scene loads or while a slot connected to
  // Message runs.
  QPointer<NetworkNode> sender(node);
  // A scene can touch settings of any group, so all five are dropped. Otherwise the changes made
  // by the load would be sent out again as if the local user had made them.
  DisconnectAllSignals();
  const bool loaded = m_view->LoadScene(path, true);
  ConnectAllSignals();
  // The reply tells the sender how the scene went; which of its files this viewer would not open is
  // for the local user's monitor.
  for (const TrackView::FileNotOpened& skipped : m_view->GetSceneFilesNotOpened())
    emit Message(nullptr, tr("Did not open %1: %2.").arg(skipped.file, skipped.reason), MessageLevelWarning);
  // The test is needed for more than the pointer's sake: SendMessage2 treats a null node as "all
  // peers", so without it the result would be broadcast to links that had sent no scene.
  if (!sender)
    return;
  // Failure is tested first, so a scene that did not load is never reported as merely remapped.
  if (!loaded)
    SendMessage2(tr("Error occured on remote host while processing received scene."), MessageLevelError,
                 sender);
  else if (m_view->IsVolumeRemapped())
    SendMessage2(tr("Dimensions did not match. Track data has been remapped to scene."), MessageLevelWarning,
                 sender);
  else
    SendMessage2(tr("Scene was synced successfully."), MessageLevelInfo, sender);
}

// ---------------------------------------------------------------- Signal groups

void NetworkConnector::ConnectAllSignals()
{
  ConnectROISignals();
  ConnectTrackGroupSignals();
  ConnectGlobalEventSignals();
  ConnectImageSignals();
  ConnectSceneObjectSignals();
}

void NetworkConnector::DisconnectAllSignals()
{
  DisconnectROISignals();
  DisconnectTrackGroupSignals();
  DisconnectGlobalEventSignals();
  DisconnectImageSignals();
  DisconnectSceneObjectSignals();
}

// The slots have a trailing node parameter that defaults to null, and moc also registers the
// shorter signature used here. A change in the view thus arrives with a null node and goes to
// every listed peer.
void NetworkConnector::ConnectImageSignals()
{
  if (!m_view)
    return;
  // Unique: a group connected twice would send every change twice.
  connect(m_view, SIGNAL(SliceNumberChanged(int, int)), this, SLOT(SendSliceNumberChanged(int, int)),
          Qt::UniqueConnection);
  connect(m_view, SIGNAL(SliceInterpolateChanged(int)), this, SLOT(SendSliceInterpolateChanged(int)),
          Qt::UniqueConnection);
  connect(m_view, SIGNAL(SliceOpacityChanged(double)), this, SLOT(SendSliceOpacityChanged(double)),
          Qt::UniqueConnection);
  connect(m_view, SIGNAL(SliceVisibilityChanged(int, bool)), this,
          SLOT(SendSliceVisibilityChanged(int, bool)), Qt::UniqueConnection);
  connect(m_view, SIGNAL(SliceWindowLevelChanged(double, double)), this,
          SLOT(SendSliceWindowLevelChanged(double, double)), Qt::UniqueConnection);
}

// Names each signal and slot pair, so other connections between the view and this object stay in
// place. The signatures must match those in ConnectImageSignals: a pair added there but not here
// would keep sending while a peer's change is applied.
void NetworkConnector::DisconnectImageSignals()
{
  if (!m_view)
    return;
  disconnect(m_view, SIGNAL(SliceNumberChanged(int, int)), this, SLOT(SendSliceNumberChanged(int, int)));
  disconnect(m_view, SIGNAL(SliceInterpolateChanged(int)), this, SLOT(SendSliceInterpolateChanged(int)));
  disconnect(m_view, SIGNAL(SliceOpacityChanged(double)), this, SLOT(SendSliceOpacityChanged(double)));
  disconnect(m_view, SIGNAL(SliceVisibilityChanged(int, bool)), this,
             SLOT(SendSliceVisibilityChanged(int, bool)));
  disconnect(m_view, SIGNAL(SliceWindowLevelChanged(double, double)), this,
             SLOT(SendSliceWindowLevelChanged(double, double)));
}

void NetworkConnector::ConnectGlobalEventSignals()
{
  if (!m_view)
    return;
  connect(m_view, SIGNAL(BackgroundColorChanged(QColor)), this, SLOT(SendBackgroundColorChanged(QColor)),
          Qt::UniqueConnection);
  connect(m_view, SIGNAL(LengthUnitChanged(int)), this, SLOT(SendLengthUnitChanged(int)),
          Qt::UniqueConnection);
  connect(m_view, SIGNAL(LutDirectionSchemeChanged(int)), this, SLOT(SendLutDirectionSchemeChanged(int)),
          Qt::UniqueConnection);
  connect(m_view, SIGNAL(LutDirectionVectorChanged(int)), this, SLOT(SendLutDirectionVectorChanged(int)),
          Qt::UniqueConnection);
}

void NetworkConnector::DisconnectGlobalEventSignals()
{
  if (!m_view)
    return;
  disconnect(m_view, SIGNAL(BackgroundColorChanged(QColor)), this, SLOT(SendBackgroundColorChanged(QColor)));
  disconnect(m_view, SIGNAL(LengthUnitChanged(int)), this, SLOT(SendLengthUnitChanged(int)));
  disconnect(m_view, SIGNAL(LutDirectionSchemeChanged(int)), this, SLOT(SendLutDirectionSchemeChanged(int)));
  disconnect(m_view, SIGNAL(LutDirectionVectorChanged(int)), this, SLOT(SendLutDirectionVectorChanged(int)));
}

// The signals carry the new visibility or position, but the slots take only the object. Qt drops
// the surplus arguments, and SendSceneObject reads the current state from the object's label
// instead.
void NetworkConnector::ConnectSceneObjectSignals()
{
  if (!m_view)
    return;
  connect(m_view, SIGNAL(ObjectAnnotationVisibilityChanged(SceneObjectData*, int)), this,
          SLOT(SendSceneObjectAnnotationVisibilityChanged(SceneObjectData*)), Qt::UniqueConnection);
  connect(m_view, SIGNAL(ObjectAnnotationPositionChanged(SceneObjectData*, double, double, double)), this,
          SLOT(SendSceneObjectAnnotationPositionChanged(SceneObjectData*)), Qt::UniqueConnection);
}

void NetworkConnector::DisconnectSceneObjectSignals()
{
  if (!m_view)
    return;
  disconnect(m_view, SIGNAL(ObjectAnnotationVisibilityChanged(SceneObjectData*, int)), this,
             SLOT(SendSceneObjectAnnotationVisibilityChanged(SceneObjectData*)));
  disconnect(m_view, SIGNAL(ObjectAnnotationPositionChanged(SceneObjectData*, double, double, double)), this,
             SLOT(SendSceneObjectAnnotationPositionChanged(SceneObjectData*)));
}

// ---------------------------------------------------------------- Senders of view-level events

void NetworkConnector::SendSliceNumberChanged(int plane, int slice, NetworkNode* node)
{
  SendImageEvent(QVariantList{plane, slice}, ImageEventSliceNumber, node);
}

void NetworkConnector::SendSliceInterpolateChanged(int n, NetworkNode* node)
{
  SendImageEvent(n, ImageEventSliceInterpolate, node);
}

void NetworkConnector::SendSliceOpacityChanged(double opacity, NetworkNode* node)
{
  SendImageEvent(opacity, ImageEventSliceOpacity, node);
}

void NetworkConnector::SendSliceVisibilityChanged(int plane, bool shown, NetworkNode* node)
{
  SendImageEvent(QVariantList{plane, shown}, ImageEventSliceVisibility, node);
}

void NetworkConnector::SendSliceWindowLevelChanged(double window, double level, NetworkNode* node)
{
  SendImageEvent(QVariantList{window, level}, ImageEventWindowLevel, node);
}

void NetworkConnector::SendBackgroundColorChanged(const QColor& color, NetworkNode* node)
{
  SendGlobalEvent(color, GlobalEventBackgroundColor, node);
}

void NetworkConnector::SendLengthUnitChanged(int unit, NetworkNode* node)
{
  SendGlobalEvent(unit, GlobalEventLengthUnit, node);
}

void NetworkConnector::SendLutDirectionSchemeChanged(int scheme, NetworkNode* node)
{
  SendGlobalEvent(scheme, GlobalEventLutDirectionScheme, node);
}

void NetworkConnector::SendLutDirectionVectorChanged(int n, NetworkNode* node)
{
  SendGlobalEvent(n, GlobalEventLutDirectionVector, node);
}

void NetworkConnector::SendSceneObjectAnnotationVisibilityChanged(SceneObjectData* obj, NetworkNode* node)
{
  SendSceneObject(obj, SceneObjectEventAnnotationVisibility, node);
}

void NetworkConnector::SendSceneObjectAnnotationPositionChanged(SceneObjectData* obj, NetworkNode* node)
{
  SendSceneObject(obj, SceneObjectEventAnnotationPosition, node);
}

// Builds the flat map that ParseImageEvent reads on the other side; the key names must be the same
// in both. A peer's message does not come back through here, because the receiver drops the image
// group while it applies the value.
void NetworkConnector::SendImageEvent(const QVariant& value, ImageEvent event, NetworkNode* node)
{
  if (!HasListedNode())
    return;
  QVariantMap map;
  map["Type"] = QStringLiteral("Image");
  // The enum's number is what travels, so inserting or reordering values in ImageEvent would
  // change the meaning of messages exchanged with a viewer built from the old order.
  map["Event"] = int(event);
  // Single-value events leave this list empty. Reading it with value(i) is harmless even when an
  // entry is absent: it yields an invalid QVariant, which converts to 0 or false.
  const QVariantList list = value.userType() == QMetaType::QVariantList ? value.toList() : QVariantList();
  switch (event)
  {
  case ImageEventSliceNumber:
    map["Plane"] = list.value(0).toInt();
    map["Slice"] = list.value(1).toInt();
    break;
  case ImageEventSliceInterpolate:
    map["Interpolate"] = value.toInt();
    break;
  case ImageEventSliceOpacity:
    map["Opacity"] = value.toDouble();
    break;
  case ImageEventSliceVisibility:
    map["Plane"] = list.value(0).toInt();
    map["Visibility"] = list.value(1).toBool();
    break;
  case ImageEventWindowLevel:
    map["Window"] = list.value(0).toDouble();
    map["Level"] = list.value(1).toDouble();
    break;
  }
  WriteToNodes(map, node);
}

void NetworkConnector::SendGlobalEvent(const QVariant& value, GlobalEvent event, NetworkNode* node)
{
  if (!HasListedNode())
    return;
  QVariantMap map;
  map["Type"] = QStringLiteral("GlobalEvent");
  map["Event"] = int(event);
  // The variant is stored as it is, not converted, because ParseGlobalEvent accepts a background
  // colour only if "Value" still has the type QColor.
  map["Value"] = value;
  WriteToNodes(map, node);
}

void NetworkConnector::SendSceneObject(SceneObjectData* obj, SceneObjectEvent event, NetworkNode* node)
{
  // The object is looked up by its ID on the receiving side, so the pointer is needed only during
  // this call.
  if (!HasListedNode() || !obj)
    return;
  QVariantMap map;
  map["Type"] = QStringLiteral("SceneObject");
  map["ID"] = obj->GetID();
  map["Event"] = int(event);
  vtkFollower* label = obj->GetAnnotationActor();
  // An object without a label is reported as not visible.
  if (event == SceneObjectEventAnnotationVisibility)
    map["Visibility"] = label ? label->GetVisibility() : 0;
  else if (event == SceneObjectEventAnnotationPosition && label)
  {
    const double* p = label->GetPosition();
    map["Position"] = QVariantList{p[0], p[1], p[2]};
  }
  WriteToNodes(map, node);
}

// ---------------------------------------------------------------- Receivers of view-level events

void NetworkConnector::ParseImageEvent(NetworkNode* node, const QVariantMap& data)
{
  const int event = data.value("Event").toInt();
  TrackDoc* doc = m_view->GetDocument();
  int plane = 0, slice = 0, interpolate = 0;
  double opacity = 0, windowLevel[2] = {0, 0};
  bool valid = true;
  switch (event)
  {
  case ImageEventSliceNumber:
    // The order of the tests matters: plane is used as an index into m_nDim, so it must be known
    // to be 0, 1 or 2 first. With m_nDim[plane] at 60, slice 59 is accepted and 60 is answered
    // with "Invalid value.".
    valid = ReadInt(data, "Plane", plane) && InRange(plane, 0, 2) && ReadInt(data, "Slice", slice) &&
            (!doc || InRange(slice, 0, doc->m_nDim[plane] - 1));
    break;
  case ImageEventSliceInterpolate:
    valid = ReadInt(data, "Interpolate", interpolate);
    break;
  case ImageEventSliceOpacity:
    valid = ReadReal(data, "Opacity", opacity) && opacity >= 0 && opacity <= 1;
    break;
  case ImageEventSliceVisibility:
    valid = ReadInt(data, "Plane", plane) && InRange(plane, 0, 2);
    break;
  case ImageEventWindowLevel:
    valid = ReadReal(data, "Window", windowLevel[0]) && ReadReal(data, "Level", windowLevel[1]);
    break;
  default:
    break;
  }
  if (!valid)
  {
    ReplyInvalid(node);
    return;
  }
  // The setters below can raise the very signals that this group sends on. With the group
  // connected, a peer's change would be sent straight back to it; the group is restored once the
  // setter returns.
  DisconnectImageSignals();
  switch (event)
  {
  case ImageEventSliceNumber:
    m_view->SetSlice(plane, slice, true);
    break;
  case ImageEventSliceInterpolate:
    m_view->SetSliceInterpolate(interpolate);
    break;
  case ImageEventSliceOpacity:
    m_view->SetSliceOpacity(opacity);
    break;
  case ImageEventSliceVisibility:
    m_view->ShowSlice(plane, data.value("Visibility").toBool());
    break;
  case ImageEventWindowLevel:
    m_view->SetSliceWindowLevel(windowLevel);
    break;
  default:
    break;
  }
  ConnectImageSignals();
}

// Checks first and applies afterwards, as ParseImageEvent does, but drops all five groups while
// the setter runs and not just its own.
void NetworkConnector::ParseGlobalEvent(NetworkNode* node, const QVariantMap& data)
{
  const int event = data.value("Event").toInt();
  const QVariant value = data.value("Value");
  bool ok = true;
  // Converted before the event is known, so ok may be false for a colour. The colour case does not
  // consult it, while the three integer cases need it: a missing "Value" would otherwise pass as
  // 0.
  const int n = value.toInt(&ok);
  bool valid = true;
  switch (event)
  {
  case GlobalEventBackgroundColor:
    // An invalid colour would open the colour dialog here for the peer's sake: refused instead.
    valid = value.userType() == QMetaType::QColor && value.value<QColor>().isValid();
    break;
  case GlobalEventLengthUnit:
    valid = ok && InRange(n, 0, 1);
    break;
  case GlobalEventLutDirectionScheme:
    // Schemes 0, 1 and 2 are accepted; 3 or -1 is refused before the view sees it.
    valid = ok && InRange(n, 0, 2);
    break;
  case GlobalEventLutDirectionVector:
    valid = ok && InRange(n, 0, 5);
    break;
  default:
    break;
  }
  if (!valid)
  {
    ReplyInvalid(node);
    return;
  }
  DisconnectAllSignals();
  switch (event)
  {
  case GlobalEventBackgroundColor:
    m_view->SetBackgroundColor(value.value<QColor>());
    break;
  case GlobalEventLengthUnit:
    m_view->SetLengthUnit(n);
    break;
  case GlobalEventLutDirectionScheme:
    m_view->SetLutDirectionScheme(n);
    break;
  case GlobalEventLutDirectionVector:
    m_view->SetLutDirectionVector(n);
    break;
  default:
    break;
  }
  ConnectAllSignals();
}

// The object is found by the sender's ID, so both viewers must use the same ID for it. An ID
// unknown here is answered with an error to that peer, and nothing changes.
void NetworkConnector::ParseSceneObject(NetworkNode* node, const QVariantMap& data)
{
  const int event = data.value("Event").toInt();
  SceneObjectData* obj = m_view->GetSceneObject(data.value("ID").toInt());
  if (!obj)
  {
    SendMessage2(tr("SceneObject not found."), MessageLevelError, node);
    return;
  }
  double position[3];
  // The position is read before the group is dropped, so the early return cannot leave the
  // scene-object signals disconnected. For a visibility event the array stays unset and is not
  // used.
  if (event == SceneObjectEventAnnotationPosition &&
      !NetworkDataPacker::ReadNumbers(data.value("Position"), position, 3))
    return;
  DisconnectSceneObjectSignals();
  if (event == SceneObjectEventAnnotationVisibility)
    m_view->ShowObjectAnnotation(obj, data.value("Visibility").toInt() ? 1 : 0, true);
  else if (event == SceneObjectEventAnnotationPosition)
    m_view->SetObjectAnnotationPosition(obj, position[0], position[1], position[2], true);
  ConnectSceneObjectSignals();
}
