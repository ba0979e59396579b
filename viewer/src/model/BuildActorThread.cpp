/*
 * Hands one build request at a time to a worker thread: StartBuilding fills the request fields
 * under the mutex and run reads them under the same mutex.
 */
#include "BuildActorThread.h"

#include "TrackGroup.h"

BuildActorThread::BuildActorThread(QObject* parent)
    : QThread(parent), m_bAbort(true), m_pTrackGroup(nullptr), m_pView(nullptr), m_nSerial(0)
{
}

BuildActorThread::~BuildActorThread()
{
  Abort();
  wait();
}

void BuildActorThread::StartBuilding(TrackGroup* tg, BaseView* view)
{
  if (isRunning())
  {
    Abort();
    wait();
  }
  {
    QMutexLocker locker(&m_mutex);
    m_bAbort = false;
    m_pTrackGroup = tg;
    m_pView = view;
    // The request number is fixed here, so the build carries the number that was current when it
    // was asked for.
    m_nSerial = tg ? tg->m_nBuildRequest : 0;
    if (tg)
      tg->m_bBuilding = true;
  }
  start(); // inherits the calling thread's priority
}

void BuildActorThread::Abort()
{
  QMutexLocker locker(&m_mutex);
  m_bAbort = true;
}

void BuildActorThread::run()
{
  QMutexLocker locker(&m_mutex);
  m_bAbort = false;
  TrackGroup* group = m_pTrackGroup;
  if (!group)
    return;
  // A group over an empty track array only loses its actors, without a view update.
  const bool hasTracks = group->m_pTracks && group->m_nNumberOfTracks > 0;
  group->BuildOnThread(m_pView, m_nSerial, hasTracks);
  // Released before the signal, so a directly connected slot can call Abort without deadlock.
  locker.unlock();
  if (hasTracks)
    emit BuildActorFinished();
}
