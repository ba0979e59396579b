/*
 * Gives a two-column property tree its inline editing, its remembered layout and safe ways to
 * close editors and remove rows. The constructor installs the delegate and reads the settings
 * stored under the tree's name; the destructor writes them back. Column width has a path of its
 * own: it is also saved and restored whenever the columns are hidden or shown, and is fitted to
 * the names when none is stored.
 */
#include "TreeWidget.h"

#include "ItemDelegate.h"
#include "MainWindow.h"
#include "TrackWindow.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QSettings>
#include <QStyle>

TreeWidget::TreeWidget(QWidget* parent, const QString& name) : QTreeWidget(parent), m_strName(name)
{
  // The view does not take ownership of a delegate, so the tree is made its parent and deletes it.
  setItemDelegate(new ItemDelegate(this));
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::SingleSelection);

  m_trackWindow = MainWindow::GetTrackWindow(this);

  setColumnCount(2);
  setHeaderLabels(QStringList() << tr(" ") << tr(" "));
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(0, QHeaderView::Interactive);

  QSettings settings;
  const QVariant width = settings.value(m_strName + "/ColumnWidth");
  if (width.isValid())
    header()->resizeSection(0, width.toInt());
  else
    m_bFitNameColumn = true;
  const QVariant expand = settings.value(m_strName + "/ExpandFlag");
  if (expand.isValid())
    m_mapExpand = expand.toMap();

  CreateActions();
  // Comes last because ShowEditorHint needs both the delegate and the action made above.
  ShowEditorHint(settings.value(m_strName + "/ShowEditorHint", true).toBool());
}

// Destructors of derived panels have already run here, so the entries they wrote to m_mapExpand
// are included. The delegate is a child object and still exists, so the hint state can be read.
TreeWidget::~TreeWidget()
{
  QSettings settings;
  SaveColumnWidth();
  settings.setValue(m_strName + "/ExpandFlag", m_mapExpand);
  settings.setValue(m_strName + "/ShowEditorHint", IsEditorHintVisible());
}

void TreeWidget::CreateActions()
{
  m_actShowEditorHint = new QAction(tr("Show Editable Hint"), this);
  m_actShowEditorHint->setCheckable(true);
  connect(m_actShowEditorHint, &QAction::toggled, this, &TreeWidget::ShowEditorHint);
}

void TreeWidget::SaveColumnWidth()
{
  // A hidden column reports no width worth keeping, nor does Qt's own width before the names were fitted.
  if (isColumnHidden(0) || (m_bFitNameColumn && columnWidth(0) == header()->defaultSectionSize()))
    return;
  QSettings().setValue(m_strName + "/ColumnWidth", columnWidth(0));
}

// Serves both direct calls and the action's toggled signal. When setChecked changes the action,
// toggled calls this method once more with the same value; that inner setChecked changes nothing,
// so the recursion ends there.
void TreeWidget::ShowEditorHint(bool bShow)
{
  auto* delegate = qobject_cast<ItemDelegate*>(itemDelegate());
  if (!delegate)
    return;
  delegate->SetEditorHintVisible(bShow);
  // Switching the alternating colours there and back repaints every cell and leaves the setting as it was.
  setAlternatingRowColors(!alternatingRowColors());
  setAlternatingRowColors(!alternatingRowColors());
  m_actShowEditorHint->setChecked(bShow);
}

bool TreeWidget::IsEditorHintVisible() const
{
  auto* delegate = qobject_cast<ItemDelegate*>(itemDelegate());
  return delegate && delegate->IsEditorHintVisible();
}

void TreeWidget::SetVisibilityAll(bool bShow)
{
  // The width must be read before the loop hides column 0. When the columns are being shown again
  // this call saves nothing, and the width stored at hiding is the one restored below.
  SaveColumnWidth();
  for (int i = 0; i < columnCount(); ++i)
    setColumnHidden(i, !bShow);
  if (bShow)
  {
    const QVariant width = QSettings().value(m_strName + "/ColumnWidth");
    if (width.isValid())
      header()->resizeSection(0, width.toInt());
    else if (m_bFitNameColumn)
      FitNameColumn();
    // After the first showing, a width equal to Qt's default counts as a real one and is saved
    // like any other.
    m_bFitNameColumn = false;
  }
}

void TreeWidget::FitNameColumn()
{
  // Measured from the names rather than the delegate's size hint, which is narrower than the text it
  // draws; rows hidden now show up as the current object changes, so their names count too.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int indent = rootIsDecorated() ? indentation() : 0;
  // Starting from the present width means the column is only ever widened. With an indent of 20, a
  // name 90 wide and a margin of 3, a row needs 20 + 90 + 6 = 116, so a column of 100 grows to 116
  // and one of 150 stays.
  int width = header()->sectionSize(0);
  for (int i = 0; i < topLevelItemCount(); ++i)
  {
    const QTreeWidgetItem* item = topLevelItem(i);
    const QFontMetrics metrics(item->font(0));
    width = qMax(width, indent + metrics.horizontalAdvance(item->text(0)) + 2 * margin);
  }
  header()->resizeSection(0, width);
}

bool TreeWidget::isExpanded(const QString& key) const
{
  return m_mapExpand.value(key, false).toBool();
}

void TreeWidget::CloseEditor(QTreeWidgetItem* item)
{
  if (!item)
    return;
  for (int i = 0; i < item->columnCount(); ++i)
    closePersistentEditor(item, i);
  for (int i = 0; i < item->childCount(); ++i)
    CloseEditor(item->child(i));
}

void TreeWidget::CloseAllEditors()
{
  for (int i = 0; i < topLevelItemCount(); ++i)
    CloseEditor(topLevelItem(i));
}

void TreeWidget::DeleteItem(QTreeWidgetItem* item)
{
  if (!item)
    return;
  QTreeWidgetItem* taken = nullptr;
  if (QTreeWidgetItem* parentItem = item->parent())
  {
    const int i = parentItem->indexOfChild(item);
    if (i < 0)
      return;
    // Editors are found through the row's place in the tree, so they are closed while the row is
    // still in it.
    for (int c = 0; c < item->columnCount(); ++c)
      closePersistentEditor(item, c);
    taken = parentItem->takeChild(i);
  }
  else
  {
    const int i = indexOfTopLevelItem(item);
    if (i < 0)
      return;
    for (int c = 0; c < item->columnCount(); ++c)
      closePersistentEditor(item, c);
    taken = takeTopLevelItem(i);
  }
  // Taking a row out hands its ownership to the caller; deleting it also deletes its child rows,
  // so no pointer to them may be used afterwards.
  delete taken;
}

// Activating the label opens the value's editor; column 1 itself is left to the view's edit
// triggers.
void TreeWidget::ActivateEditableColumn(QTreeWidgetItem* item, int column)
{
  if (item && column != 1)
    editItem(item, 1);
}

// Moves the value editor along with the current row: the new row's opens, then the old row's
// closes. Either pointer may be null, and equal pointers change nothing.
void TreeWidget::ActivateEditableColumn(QTreeWidgetItem* item, QTreeWidgetItem* previous)
{
  if (item && item != previous)
    editItem(item, 1);
  if (previous && previous != item)
    closePersistentEditor(previous, 1);
}

void TreeWidget::changeEvent(QEvent* event)
{
  // A disabled tree loses its row striping and gets it back when enabled.
  if (event->type() == QEvent::EnabledChange)
    setAlternatingRowColors(isEnabled());
  // The base view still follows font, palette and style changes.
  QTreeWidget::changeEvent(event);
  event->accept();
}

TrackWindow* TreeWidget::GetTrackWindow() const
{
  // The guarded pointer yields null once the view has been destroyed.
  return m_trackWindow;
}
