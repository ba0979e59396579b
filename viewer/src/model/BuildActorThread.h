#pragma once

#include <QMutex>
#include <QThread>

#include <cstdint>

class BaseView;
class TrackGroup;

// Builds one track group's actors off the GUI thread. The thread only orchestrates: the group makes
// the actors into a list of its own and installs them on the GUI thread, where the view then collects
// them. The mutex guards the request fields and is held for the whole build, so a new request for the
// same group waits for the running build.
class BuildActorThread : public QThread
{
  Q_OBJECT

public:
  explicit BuildActorThread(QObject* parent = nullptr);
  // Abort, then waits for the thread to end.
  ~BuildActorThread() override;

signals:
  // A build over a non-empty track array has finished; its actors reach the group (and then the view's
  // UpdateView) through a queued call on the GUI thread.
  void BuildActorFinished();

public slots:
  // Waits for a running build, then builds `tg` for `view` on this thread. Marks the group as being built.
  void StartBuilding(TrackGroup* tg, BaseView* view);
  // Sets the abort flag; returns once a running build has finished (the build itself is not interrupted).
  void Abort();

protected:
  void run() override;

private:
  QMutex m_mutex;
  bool m_bAbort;
  TrackGroup* m_pTrackGroup; // not owned
  BaseView* m_pView;         // not owned
  uint64_t m_nSerial;        // the group's request number of this build
};
