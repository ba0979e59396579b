/*
 * Shows a prompt, a one-column list and OK and Cancel buttons, and turns the selected rows back
 * into scene objects. Row i of the tree stands for entry i of m_listObjects: SetList rebuilds both
 * together, and GetSelectedObjects reads both by the same index. Sorting or removing rows in the
 * tree alone would therefore return the wrong objects.
 */
#include "SceneObjectSelectDialog.h"

#include "MainWindow.h"
#include "SceneObjectData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

SceneObjectSelectDialog::SceneObjectSelectDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
  setWindowTitle(tr("Select"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(3);

  m_tree = new QTreeWidget(this);
  m_label = new QLabel(tr("Select from"), this);
  m_label->setWordWrap(true);
  layout->addWidget(m_label);
  layout->addSpacing(10);
  layout->addWidget(m_tree);
  layout->addSpacing(15);

  auto* row = new QHBoxLayout();
  // An expanding spacer at each end of the row keeps the two buttons centred.
  row->addItem(new QSpacerItem(50, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* ok = new QPushButton(tr("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(ok);
  row->addSpacing(15);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(cancel);
  row->addItem(new QSpacerItem(50, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(row);

  m_tree->setColumnCount(1);
  m_tree->setHeaderLabels(QStringList(QString()));
  m_tree->setHeaderHidden(true);
  m_tree->setRootIsDecorated(false);
  m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

SceneObjectSelectDialog::~SceneObjectSelectDialog()
{
  // Remembered for the window's layout; the dialog itself opens where the window system puts it.
  const QWidget* window = parentWidget() ? MainWindow::GetMainWindow(parentWidget()) : nullptr;
  // Without a main window the origin is (0, 0), so the plain position is stored.
  const QPoint origin = window ? window->pos() : QPoint();
  QSettings().setValue("SceneObjectSelectDialog/Position", pos() - origin);
}

void SceneObjectSelectDialog::SetText(const QString& text)
{
  m_label->setText(text);
}

void SceneObjectSelectDialog::SetList(const QList<SceneObjectData*>& objects)
{
  m_tree->clear();
  m_listObjects = objects;
  for (SceneObjectData* object : objects)
  {
    auto* item = new QTreeWidgetItem(m_tree);
    // A null entry still gets a row, with empty text, because skipping it would shift the rows
    // after it against m_listObjects.
    item->setText(0, object ? object->GetName() : QString());
  }
  if (m_tree->topLevelItemCount() > 0)
    m_tree->topLevelItem(0)->setSelected(true);
}

void SceneObjectSelectDialog::GetSelectedObjects(QList<SceneObjectData*>& out) const
{
  for (int i = 0; i < m_listObjects.size(); ++i)
  {
    // topLevelItem returns null past the last row, which can happen if the tree was changed
    // through GetTree.
    const QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item && item->isSelected())
      out.append(m_listObjects[i]);
  }
}

void SceneObjectSelectDialog::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
}
