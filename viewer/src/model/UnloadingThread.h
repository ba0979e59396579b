#pragma once

#include <QMutex>
#include <QThread>

class TrackDoc;

// Deletes a closed document off the GUI thread (a large document frees much memory). The main window
// makes one for every document it closes, as its child, after detaching the views.
class UnloadingThread : public QThread
{
  Q_OBJECT

public:
  explicit UnloadingThread(QObject* parent = nullptr);
  // Waits for the run; a document handed over but never deleted is deleted here.
  ~UnloadingThread() override;

public slots:
  // Takes ownership of the document and starts the thread with the calling thread's priority (after
  // an earlier deletion by this object has ended).
  void StartUnloading(TrackDoc* doc);

protected:
  void run() override;

private:
  QMutex m_mutex;
  TrackDoc* m_pDoc = nullptr; // owned from StartUnloading until deleted
};
