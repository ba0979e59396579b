#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class TrackDoc;

// Reads one track file for a document off the GUI thread: opens and checks it, merges its header with
// the files already in the document, reads every track, maps the points to LPS, measures the tracks
// and computes the document's new mean direction. Everything goes into a staging area of the
// document; the document itself changes only when the receiver of a LoadingFinished(0) calls
// TrackDoc::CommitLoadedData(). Every other result leaves the document exactly as it was.
//
// While this thread reads the file in order, a few short-lived helper threads of the run build and
// measure the records read so far; their work is combined in file order, so the result does not
// depend on how many there are.
//
// Each main window owns one for its whole life; a run happens once per StartLoading.
class LoadingThread : public QThread
{
  Q_OBJECT

public:
  enum LoadingResult
  {
    LoadingResultOK = 0,
    LoadingResultCannotOpen = 1,
    LoadingResultCannotRead = 3,
    LoadingResultInvalidFile = 5,
    LoadingResultOutOfMemory = 6,
    LoadingResultAborted = 7,
    LoadingResultHeaderMismatch = 8,
  };

  explicit LoadingThread(QObject* parent = nullptr);
  // Aborts a running load and waits for the thread to end.
  ~LoadingThread() override;

  // Sets the abort flag under the mutex; a running load sees it at the next record, frees the tracks
  // it has read and ends with 7.
  void Abort();

  // Text of a LoadingResult (for logs).
  static const char* GetResultMessage(int code);

public slots:
  // Stores the request under the mutex, clears the abort flag and starts the thread with the calling
  // thread's priority. A previous run still returning is waited for first.
  void StartLoading(const QString& filename, TrackDoc* doc);
  void AbortLoading();

signals:
  // Whole percentage of the file read; emitted when it changes, never after the abort was seen.
  void Progress(int nProgress);
  // One LoadingResult per run that was given a document.
  void LoadingFinished(int error_code);

protected:
  void run() override;

private:
  int Load(const QString& filename, TrackDoc* doc);
  bool IsAborted() const { return m_bAbort.load(std::memory_order_relaxed); }

  QMutex m_mutex; // guards the request fields
  QString m_strFileName;
  TrackDoc* m_pDoc = nullptr; // not owned
  // Read by the running load at every track without the mutex.
  std::atomic<bool> m_bAbort{true};
};
