/*
 * Keeps a document's list free of pointers to destroyed views.
 */
#include "BaseView.h"

#include "BaseDoc.h"

BaseView::BaseView() = default;

BaseView::~BaseView()
{
  if (m_pDocument)
    m_pDocument->m_listViews.removeAll(this);
  m_pDocument = nullptr;
}
