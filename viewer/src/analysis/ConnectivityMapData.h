#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class LabelGrid;
class ROIData;
class Segmentation;
class TrackDoc;
class TrackGroupData;
class TrackView;

// The connectivity map of a segmentation: a symmetric n x n matrix over its n labels (row and column k
// stand for the label at position k of the ascending label list) whose cell says how strongly the
// document's tracks join the two label regions. Level 1 weighs each track by its points in the row's
// region and counts its voxels in the column's; each further level lets the connection pass through one
// more track (a chain of track groups, each filtering by the density of the one before).
//
// The object lives on the connectivity-map dialog's worker thread: Compute (GUI thread) prepares the
// request's temporary groups and region and queues it; DoCompute runs the oldest request there. Every
// request ends with ComputationFinished, also when it was aborted (the map is then zero).
//
// The worker reads the document's tracks and the segmentation's labels. Whatever frees or moves them
// first calls Abort, which drops the queued requests, stops the running one and returns once the
// worker has let go of them: the segmentation's destructor, and the document before every change of
// its tracks (the computation registers itself there).
class ConnectivityMapData : public QObject
{
  Q_OBJECT

public:
  // The temporary objects of one computation: one group per level over all tracks of the document (the
  // first one without further filters but those it was made with) and the region that takes each row's
  // label. Owned by the request; used and deleted on the worker thread.
  struct Request
  {
    Request();
    ~Request();
    std::vector<std::unique_ptr<TrackGroupData>> groups;
    std::unique_ptr<ROIData> roi;
  };

  explicit ConnectivityMapData(Segmentation* segmentation);
  ~ConnectivityMapData() override;

  // Temporaries made through the view (its groups' settings, its ids); nothing without a document.
  void Compute(TrackView* view, int level);
  // The same with temporaries made by the caller (the level is the number of groups). The document,
  // when given, stops the computation before its tracks change.
  void Compute(std::unique_ptr<Request> request, TrackDoc* doc = nullptr);

  // Drops the queued requests and stops the running one; returns once the worker holds none of them. The
  // map is zero afterwards when anything was dropped or stopped. Not on the worker thread.
  void Abort();
  // Abort as a function that stays safe to call after the object is gone.
  std::function<void()> StopFunction() const;

  double GetValue(int row, int column) const;
  int GetSize() const { return m_nSize; }
  // The largest cell, never below 1.
  double GetMaximum() const;
  Segmentation* GetSegmentation() const { return m_pSegmentation.data(); }

  // The segmentation's way of letting its map go: a running computation is stopped first, then the
  // object is deleted on its thread (at once when that thread no longer runs). Other objects are
  // deleted later.
  static void Release(QObject* data);

public slots:
  void DoCompute(TrackView* view, int level);

signals:
  void ComputeRequested(TrackView* view, int level);
  // Percentage of the label pairs evaluated, as a walk pair by pair would give it, each value once.
  void Progress(int percent);
  void ComputationFinished();

private:
  // What the GUI thread and the worker share, kept apart from the object so that the document's stop
  // function may outlive it.
  struct State;

  // Runs one request; false when it was aborted.
  bool Run(Request& request);
  bool RunDirect(TrackGroupData& base, const LabelGrid& grid);
  bool RunChained(Request& request, const LabelGrid& grid);
  // Writes the two cells of a pair with its debug line; raises the maximum.
  void SetPair(int i, int j, double value, const LabelGrid& grid);
  bool Aborted() const;

  QPointer<Segmentation> m_pSegmentation;
  const int m_nSize;
  std::shared_ptr<State> m_state;
};
