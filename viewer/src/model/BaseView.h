#pragma once

class BaseDoc;
class LookUpTable;

// A view of a document: the 3-D view derives from it. The document reaches its views only through
// these operations, so the model needs no view code (tests attach small fake views).
class BaseView
{
public:
  BaseView();
  // Leaves the document's list when still attached; CleanUp and UpdateView are not called here (the
  // owner detaches views before destroying them).
  virtual ~BaseView();
  BaseView(const BaseView&) = delete;
  BaseView& operator=(const BaseView&) = delete;

  // Run when a document attaches the view.
  virtual void Initialize() {}
  // Run when the document detaches the view, before UpdateView.
  virtual void CleanUp() {}
  virtual void UpdateView() = 0;

  // The view's colour look-up, whose scalar thresholds follow the document's scalars; null when the
  // view has none.
  virtual LookUpTable* GetLookUpTable() { return nullptr; }
  // Scalar `removed` is gone: groups colouring by it take `replacement` (-1: no scalar left), later
  // indices move down by one.
  virtual void SwitchTrackGroupScalarIndex(int removed, int replacement) {}

  BaseDoc* GetBaseDocument() const { return m_pDocument; }

private:
  friend class BaseDoc;
  BaseDoc* m_pDocument = nullptr; // not owned
};
