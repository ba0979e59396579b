#pragma once

// The collaboration manager of one main window: it listens for peers, calls peers, runs the "Talk"
// handshake, keeps the list of links, and mirrors the 3-D view's changes to every listed peer (and
// the peers' changes back into the view, through the view's own setters).
//
// A link is trusted only once the local user has accepted it. Until then only the handshake is read
// on it: an incoming link may send one "Call" (within a time limit), an outgoing one waits for
// "Accept" or "Reject"; any other frame is dropped. While the question box is open the caller's later
// frames stay unread; they are read in order after "Accept" and dropped with the link after "Reject".
// One question is asked at a time: other callers wait their turn, and past a few unanswered links new
// ones are closed at once.
//
// Received values are checked before any setter sees them (finite reals, codes and indexes in range,
// slices in the grid); a value out of range is answered with "Invalid value." and changes nothing.

#include "NetworkNode.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class MainWindow;
class NetworkDataPacker;
class NetworkServer;
class ROI;
class SceneObjectData;
class TrackFilterBySlice;
class TrackGroup;
class TrackView;

class NetworkConnector : public QObject
{
  Q_OBJECT

public:
  enum MessageLevel
  {
    MessageLevelError = 0,
    MessageLevelWarning = 1,
    MessageLevelInfo = 2,
    MessageLevelChat = 3
  };

  enum ImageEvent
  {
    ImageEventSliceNumber = 0,
    ImageEventSliceInterpolate,
    ImageEventSliceOpacity,
    ImageEventSliceVisibility,
    ImageEventWindowLevel
  };

  enum GlobalEvent
  {
    GlobalEventBackgroundColor = 0,
    GlobalEventLengthUnit,
    GlobalEventLutDirectionScheme,
    GlobalEventLutDirectionVector
  };

  enum SceneObjectEvent
  {
    SceneObjectEventAnnotationVisibility = 0,
    SceneObjectEventAnnotationPosition
  };

  enum ROIEvent
  {
    ROIEventAdded = 0,
    ROIEventName,
    ROIEventColor,
    ROIEventOpacity,
    ROIEventNormal,
    ROIEventRadius,
    ROIEventThreshold,
    ROIEventAngleThreshold,
    ROIEventDeleted,
    ROIEventEdited,
    ROIEventMoved,
    ROIEventVisibility,
    ROIEventType
  };

  enum TrackGroupEvent
  {
    TrackGroupEventAdded = 0,
    TrackGroupEventName,
    TrackGroupEventUnused,
    TrackGroupEventLengthThreshold,
    TrackGroupEventPropertyThreshold,
    TrackGroupEventShadingMode,
    TrackGroupEventRadius,
    TrackGroupEventNumberOfSides,
    TrackGroupEventColorCode,
    TrackGroupEventSolidColor,
    TrackGroupEventBrightness,
    TrackGroupEventDeleted,
    TrackGroupEventVisibility,
    TrackGroupEventScalarIndex,
    TrackGroupEventHelixCenter,
    TrackGroupEventHelixVector,
    TrackGroupEventHelixAxisVisibility,
    TrackGroupEventSkipEnabled,
    TrackGroupEventSkip,
    TrackGroupEventSliceFilterSlice,
    TrackGroupEventSliceFilterThickness,
    TrackGroupEventSliceFilterAdded,
    TrackGroupEventSliceFilterRemoved,
    TrackGroupEventSliceFilterEnabled,
    TrackGroupEventSliceFilterTestMode,
    TrackGroupEventSliceFilterFrameShown,
    TrackGroupEventROIFilterAdded,
    TrackGroupEventROIFilterRemoved,
    TrackGroupEventROIFilterTestMode,
    TrackGroupEventROIFilterEnabled
  };

  // viewWidget: the main window's 3-D view (a TrackView).
  explicit NetworkConnector(QWidget* viewWidget, QObject* parent = nullptr);
  ~NetworkConnector() override;

  // ---- Server and links
  bool StartServer();
  void ShutDownServer();
  bool IsServerUp() const;
  void SetLocalPort(quint16 port);
  quint16 GetLocalPort() const { return m_nLocalPort; }
  // An empty name takes the default from the environment, else "anonymous".
  void SetNickName(const QString& name);
  const QString& GetNickName() const { return m_strNickName; }
  bool Call(const QString& host, quint16 port, const QString& greeting);
  bool IsConnected() const;
  bool HasOpenConnection() const;
  // The listed link to the host: by the name or address it is known under; no name look-up.
  NetworkNode* GetExistingNode(const QString& host) const;
  const QList<NetworkNode*>& GetNodes() const { return m_listNodes; }
  // The local machine: "127.0.0.1", "localhost", its own name or one of its addresses.
  static bool IsLocalHost(const QString& host);
  void InitializeNode(NetworkNode* node);

  // While held (data loading in the main window), no frame of any link is read; they wait in order.
  void HoldReading();
  void ReleaseReading();

  // Limits of the handshake: time an incoming link has to send its call, and how many unanswered
  // incoming links may wait at once.
  void SetCallTimeout(int milliseconds) { m_nCallTimeout = milliseconds; }
  static constexpr int kMaxUnansweredLinks = 8;

  // ---- Signal groups: connected at construction; the main window drops all five while data loads.
  void ConnectAllSignals();
  void DisconnectAllSignals();
  void ConnectROISignals();
  void DisconnectROISignals();
  void ConnectTrackGroupSignals();
  void DisconnectTrackGroupSignals();
  void ConnectGlobalEventSignals();
  void DisconnectGlobalEventSignals();
  void ConnectImageSignals();
  void DisconnectImageSignals();
  void ConnectSceneObjectSignals();
  void DisconnectSceneObjectSignals();

  // ---- Senders of the view-level events (also called by the slots below)
  void SendImageEvent(const QVariant& value, ImageEvent event, NetworkNode* node = nullptr);
  void SendGlobalEvent(const QVariant& value, GlobalEvent event, NetworkNode* node = nullptr);
  void SendSceneObject(SceneObjectData* obj, SceneObjectEvent event, NetworkNode* node = nullptr);

  void SendROI(ROI* roi, ROIEvent event, NetworkNode* node = nullptr, int value = 0);
  void SendTrackGroup(TrackGroup* tg, TrackGroupEvent event, NetworkNode* node = nullptr, int value = 0);
  void SendSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter, TrackGroupEvent event,
                       NetworkNode* node = nullptr);
  void SendROIFilter(TrackGroup* tg, ROI* roi, TrackGroupEvent event, NetworkNode* node = nullptr);

  NetworkDataPacker* GetPacker() const { return m_packer.get(); }
  TrackView* GetView() const;

signals:
  void Message(NetworkNode* node, const QString& text, int level);
  void ConnectionChanged(NetworkNode* node, bool connected);
  void NodeRemoved(NetworkNode* node);

public slots:
  void Disconnect(NetworkNode* node = nullptr);
  void SendMessage2(const QString& msg, int level = MessageLevelInfo, NetworkNode* node = nullptr);
  void SendCamera(NetworkNode* node = nullptr);
  void SendScene(NetworkNode* node = nullptr);

  // Image group
  void SendSliceNumberChanged(int plane, int slice, NetworkNode* node = nullptr);
  void SendSliceInterpolateChanged(int n, NetworkNode* node = nullptr);
  void SendSliceOpacityChanged(double opacity, NetworkNode* node = nullptr);
  void SendSliceVisibilityChanged(int plane, bool shown, NetworkNode* node = nullptr);
  void SendSliceWindowLevelChanged(double window, double level, NetworkNode* node = nullptr);
  // Global-event group
  void SendBackgroundColorChanged(const QColor& color, NetworkNode* node = nullptr);
  void SendLengthUnitChanged(int unit, NetworkNode* node = nullptr);
  void SendLutDirectionSchemeChanged(int scheme, NetworkNode* node = nullptr);
  void SendLutDirectionVectorChanged(int n, NetworkNode* node = nullptr);
  // Scene-object group
  void SendSceneObjectAnnotationVisibilityChanged(SceneObjectData* obj, NetworkNode* node = nullptr);
  void SendSceneObjectAnnotationPositionChanged(SceneObjectData* obj, NetworkNode* node = nullptr);

  // ROI group
  void SendROIAdded(ROI* roi, NetworkNode* node = nullptr);
  void SendROINameChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROIColorChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROIOpacityChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROINormalChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROIRadiusChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROIThresholdChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROIAngleThresholdChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROIDeleted(ROI* roi, int id, NetworkNode* node = nullptr);
  void SendROIEdited(ROI* roi, NetworkNode* node = nullptr);
  void SendROIMoved(ROI* roi, NetworkNode* node = nullptr);
  void SendROIVisibilityChanged(ROI* roi, NetworkNode* node = nullptr);
  void SendROITypeChanged(ROI* roi, NetworkNode* node = nullptr);
  // Track-group group
  void SendTrackGroupAdded(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupNameChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupLengthThresholdChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupPropertyThresholdChanged(TrackGroup* tg, double th1, double th2, int id,
                                              NetworkNode* node = nullptr);
  void SendTrackGroupShadingModeChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupRadiusChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupNumberOfSidesChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupColorCodeChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupSolidColorChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupBrightnessChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupDeleted(TrackGroup* tg, int id, NetworkNode* node = nullptr);
  void SendTrackGroupVisibilityChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupScalarIndexChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupHelixCenterChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupHelixVectorChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupHelixAxisShown(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupSkipEnabled(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendTrackGroupSkipChanged(TrackGroup* tg, NetworkNode* node = nullptr);
  void SendSliceFilterSliceChanged(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node = nullptr);
  void SendSliceFilterThicknessChanged(TrackGroup* tg, TrackFilterBySlice* filter,
                                       NetworkNode* node = nullptr);
  void SendSliceFilterAdded(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node = nullptr);
  void SendSliceFilterRemoved(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node = nullptr);
  void SendSliceFilterEnabled(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node = nullptr);
  void SendSliceFilterTestModeChanged(TrackGroup* tg, TrackFilterBySlice* filter,
                                      NetworkNode* node = nullptr);
  void SendSliceFilterFrameShown(TrackGroup* tg, TrackFilterBySlice* filter, NetworkNode* node = nullptr);
  void SendROIFilterAdded(TrackGroup* tg, ROI* roi, NetworkNode* node = nullptr);
  void SendROIFilterRemoved(TrackGroup* tg, ROI* roi, NetworkNode* node = nullptr);
  void SendROIFilterTestModeChanged(TrackGroup* tg, ROI* roi, NetworkNode* node = nullptr);
  void SendROIFilterEnabled(TrackGroup* tg, ROI* roi, NetworkNode* node = nullptr);

private slots:
  void OnIncomingCall(qintptr socketDescriptor);
  void OnCallConnected();
  void OnMessageFromNode(const QString& text, int level);
  void OnConnectionChanged(bool connected);
  void ParseIncomingData(const QVariantMap& data);
  void CommitRender();
  void AskNextCaller();

private:
  struct WaitingCall
  {
    QPointer<NetworkNode> node;
    QVariantMap call;
  };

  // Writes the map to the node, or to every listed node; a map too large for a frame is refused
  // once, with an error line for the local monitor.
  void WriteToNodes(const QVariantMap& map, NetworkNode* node);
  bool HasListedNode() const { return !m_listNodes.isEmpty(); }

  // Handshake
  void HandleTalk(NetworkNode* node, const QVariantMap& data);
  void HandleCall(NetworkNode* node, const QVariantMap& call);
  // Asks the local user; true when the call was accepted.
  bool AskAboutCall(NetworkNode* node, const QVariantMap& call);
  void AcceptCall(NetworkNode* node, const QVariantMap& call);
  void RejectCall(NetworkNode* node, const QVariantMap& call);
  // An incoming link that was never accepted: closed and deleted.
  void DropUnlisted(NetworkNode* node);
  int UnansweredCount() const;

  // Dispatch
  void ReplyInvalid(NetworkNode* node);
  void ApplyCamera(const QVariantMap& data);
  void ParseScene(NetworkNode* node, const QVariantMap& data);
  void ParseImageEvent(NetworkNode* node, const QVariantMap& data);
  void ParseGlobalEvent(NetworkNode* node, const QVariantMap& data);
  void ParseSceneObject(NetworkNode* node, const QVariantMap& data);
  void ParseROI(NetworkNode* node, const QVariantMap& data);
  void ParseTrackGroup(NetworkNode* node, const QVariantMap& data);
  // Whether every value of an ROI message fits this viewer's grid and ranges.
  bool CheckROIValues(int event, int kind, const QVariantMap& data) const;
  // Whether every value of a track-group message fits this viewer (ranges, grid, counts).
  bool CheckTrackGroupValues(int event, const QVariantMap& data) const;

  QString m_strNickName;
  quint16 m_nLocalPort = 2555;
  NetworkServer* m_server = nullptr; // child
  QList<NetworkNode*> m_listNodes;   // children
  std::unique_ptr<NetworkDataPacker> m_packer;
  QPointer<MainWindow> m_mainWindow;
  QPointer<TrackView> m_view;
  QTimer m_timerRender;

  bool m_bAsking = false;
  QList<WaitingCall> m_listWaitingCalls;
  QList<QPointer<NetworkNode>> m_listUnanswered;
  int m_nCallTimeout = 10000;
  int m_nReadingHolds = 0;
};
