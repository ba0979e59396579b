#include "UnloadingThread.h"

#include "TrackDoc.h"

#include <QMutexLocker>

UnloadingThread::UnloadingThread(QObject* parent) : QThread(parent)
{
  qRegisterMetaType<TrackDoc*>("TrackDoc*");
}

UnloadingThread::~UnloadingThread()
{
  wait();
  delete m_pDoc;
}

void UnloadingThread::StartUnloading(TrackDoc* doc)
{
  wait(); // a thread object is used for one document at a time
  {
    QMutexLocker locker(&m_mutex);
    delete m_pDoc; // none unless a document was never unloaded
    m_pDoc = doc;
  }
  start(QThread::InheritPriority);
}

void UnloadingThread::run()
{
  QMutexLocker locker(&m_mutex);
  delete m_pDoc;
  m_pDoc = nullptr;
}
