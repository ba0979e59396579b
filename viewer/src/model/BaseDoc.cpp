/*
 * Keeps the document's view list and each view's back pointer in step, so that a view is listed
 * exactly while it points here.
 */
#include "BaseDoc.h"

#include "BaseView.h"

BaseDoc::BaseDoc() = default;

BaseDoc::~BaseDoc()
{
  DetachAllViews();
}

void BaseDoc::AttachView(BaseView* view)
{
  if (!view || m_listViews.contains(view))
    return;
  // A view belongs to one document at a time.
  if (view->m_pDocument && view->m_pDocument != this)
    view->m_pDocument->DetachView(view);
  view->m_pDocument = this;
  m_listViews.append(view);
  view->Initialize();
}

void BaseDoc::DetachView(BaseView* view)
{
  if (!view || !m_listViews.contains(view))
    return;
  // The link is cleared first, so CleanUp and UpdateView already see a view without a document.
  view->m_pDocument = nullptr;
  m_listViews.removeAll(view);
  view->CleanUp();
  view->UpdateView();
}

void BaseDoc::DetachAllViews()
{
  while (!m_listViews.isEmpty())
    DetachView(m_listViews.first());
}

void BaseDoc::UpdateAllViews(BaseView* except)
{
  // Iterates over a copy, since an UpdateView may attach or detach views.
  const QList<BaseView*> views = m_listViews;
  for (BaseView* view : views)
    if (view != except)
      view->UpdateView();
}
