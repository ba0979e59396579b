#pragma once

// The small modal list in which the user picks the ROIs or track groups to take over from another
// scene file. It only shows names and reports the selection; the objects are neither read nor changed.

#include <QDialog>
#include <QList>

class QLabel;
class QShowEvent;
class QTreeWidget;
class SceneObjectData;

class SceneObjectSelectDialog : public QDialog
{
  Q_OBJECT

public:
  explicit SceneObjectSelectDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Stores the dialog's offset from its main window.
  ~SceneObjectSelectDialog() override;

  void SetText(const QString& text);
  // Replaces the rows (one per object, by name; the objects are not owned); the first row is selected.
  void SetList(const QList<SceneObjectData*>& objects);
  // Appends the objects whose rows are selected, in list order (not in the order they were picked).
  void GetSelectedObjects(QList<SceneObjectData*>& out) const;

  QTreeWidget* GetTree() const { return m_tree; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  QTreeWidget* m_tree;
  QLabel* m_label;
  QList<SceneObjectData*> m_listObjects;
};
