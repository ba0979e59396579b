#pragma once

#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QVariantMap>

class QAction;
class TrackWindow;

// The base of every panel tree: two columns (label, value) with inline editors from an ItemDelegate.
// Under its settings name it remembers the width of column 0, which keyed rows were expanded and whether
// the editor hint is shown. It keeps the 3-D view of the main window that holds it.
class TreeWidget : public QTreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already lead to the main window whose view the tree keeps.
  TreeWidget(QWidget* parent, const QString& name);
  ~TreeWidget() override;

  QString Name() const { return m_strName; }
  QAction* ShowEditorHintAction() const { return m_actShowEditorHint; }
  TrackWindow* GetTrackWindow() const;

  bool IsEditorHintVisible() const;
  // The expand map's entry for a row key; false when there is none.
  bool isExpanded(const QString& key) const;

  // Closes the open editors of the item's columns, then of its descendants, depth first.
  void CloseEditor(QTreeWidgetItem* item);
  void CloseAllEditors();
  // Closes the item's editors, takes it out of its parent (or the top level) and deletes it; an item that
  // is not found there is left alone.
  void DeleteItem(QTreeWidgetItem* item);

public slots:
  void ShowEditorHint(bool bShow);
  void SetVisibilityAll(bool bShow);

protected slots:
  void ActivateEditableColumn(QTreeWidgetItem* item, int column);
  void ActivateEditableColumn(QTreeWidgetItem* item, QTreeWidgetItem* previous);

protected:
  void changeEvent(QEvent* event) override;
  void CreateActions();

  // Row key to expanded; derived panels write their rows' entries in their own destructors.
  QVariantMap m_mapExpand;

private:
  void SaveColumnWidth();
  void FitNameColumn();

  QString m_strName;
  // No width kept from an earlier run: the name column takes the width of its names when first shown.
  bool m_bFitNameColumn = false;
  QAction* m_actShowEditorHint = nullptr;
  QPointer<TrackWindow> m_trackWindow;
};
