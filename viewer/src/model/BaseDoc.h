#pragma once

#include <QList>

class BaseView;

// The document side of document and views: the list of attached views (not owned).
class BaseDoc
{
public:
  BaseDoc();
  // Detaches every view.
  virtual ~BaseDoc();
  BaseDoc(const BaseDoc&) = delete;
  BaseDoc& operator=(const BaseDoc&) = delete;

  // Ignored for null or an attached view; otherwise links it, appends it and runs its Initialize.
  void AttachView(BaseView* view);
  // For an attached view: clears its link, removes it, runs its CleanUp and then its UpdateView.
  void DetachView(BaseView* view);
  void DetachAllViews();
  // UpdateView on every attached view but `except`.
  void UpdateAllViews(BaseView* except = nullptr);

  const QList<BaseView*>& GetViews() const { return m_listViews; }

protected:
  QList<BaseView*> m_listViews;

private:
  friend class BaseView;
};
