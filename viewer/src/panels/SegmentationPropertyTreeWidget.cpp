/*
 * Fills and edits a small property tree for one segmentation, held in a guarded pointer that turns
 * null when the object is deleted. The view's current-segmentation signal enters at
 * UpdateSegmentation, which writes the rows first and connects the segmentation's own signals
 * afterwards. From then on an edit goes through an On... slot to a setter of the segmentation and,
 * except for a typed name, comes back through an Update... slot that writes the row with its
 * signals blocked. The slots that receive a name, a visibility or a label ask CurrentForSender
 * first, because segmentations shown earlier stay connected.
 */
#include "SegmentationPropertyTreeWidget.h"

#include "MainWindow.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>

namespace
{
const QStringList& OffOn()
{
  static const QStringList texts{"Off", "On"};
  return texts;
}

QColor ItemColor(const Segmentation::LUT_Item& item)
{
  return QColor(item.nRed, item.nGreen, item.nBlue, item.nAlpha);
}
} // namespace

SegmentationPropertyTreeWidget::SegmentationPropertyTreeWidget(QWidget* parent)
    : TreeWidget(parent, "SegmentationPropertyWidget")
{
  setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
  Initialize();
}

SegmentationPropertyTreeWidget::~SegmentationPropertyTreeWidget() = default;

// The number is filled in before the name is appended, so a "%1" inside a name stays as it is.
// Label 3 with the name "Cortex" gives "3 Cortex".
QString SegmentationPropertyTreeWidget::LabelText(int label, const QString& name)
{
  return QString("%1 ").arg(label) + name;
}

QIcon SegmentationPropertyTreeWidget::LabelIcon(const QColor& color)
{
  QPixmap pixmap(10, 10);
  pixmap.fill(color);
  return QIcon(pixmap);
}

QVariantMap SegmentationPropertyTreeWidget::LabelOptions(const QList<Segmentation::LUT_Item>& items)
{
  // The three lists grow in step: entry i of each describes the same label item. No items give
  // three empty lists.
  QStringList texts;
  QVariantList data;
  QVariantList icons;
  texts.reserve(items.size());
  data.reserve(items.size());
  icons.reserve(items.size());
  for (const Segmentation::LUT_Item& item : items)
  {
    texts << LabelText(item.nValue, item.strName);
    data << item.nValue;
    icons << LabelIcon(ItemColor(item));
  }
  return {{"ItemText", texts}, {"ItemData", data}, {"ItemIcon", icons}};
}

void SegmentationPropertyTreeWidget::Initialize()
{
  m_segCurrent = nullptr;

  m_itemName = new TreeWidgetItem(this);
  m_itemName->setColumn(0, tr("Name"));
  m_itemName->setEditor(1, EditorTypeLineEdit);
  // Queued, so OnName runs from the event loop after the row has finished handling its own edit.
  connect(m_itemName, &TreeWidgetItem::textChanged, this, &SegmentationPropertyTreeWidget::OnName,
          Qt::QueuedConnection);

  m_itemVisibility = new TreeWidgetItem(this);
  m_itemVisibility->setColumn(0, tr("Visibility"));
  m_itemVisibility->setEditor(1, EditorTypeComboBox, {{"ItemText", OffOn()}});
  connect(m_itemVisibility, qOverload<int>(&TreeWidgetItem::selectionChanged), this,
          &SegmentationPropertyTreeWidget::OnVisibility);

  m_itemLabel = new TreeWidgetItem(this);
  m_itemLabel->setColumn(0, tr("Label"));
  // This row uses the QVariant overload because a label's value need not be its position: with
  // labels 0, 4 and 17, choosing the third entry has to give 17, not 2.
  connect(m_itemLabel, qOverload<const QVariant&>(&TreeWidgetItem::selectionChanged), this,
          &SegmentationPropertyTreeWidget::OnLabelSelection);

  m_itemColor = new TreeWidgetItem(m_itemLabel);
  m_itemColor->setColumn(0, tr("Color"));
  m_itemColor->setEditor(1, EditorTypeColorComboBox);
  connect(m_itemColor, &TreeWidgetItem::colorChanged, this, &SegmentationPropertyTreeWidget::OnLabelColor);

  m_itemConnectivityMap = new TreeWidgetItem(this);
  m_itemConnectivityMap->setColumn(0, tr("Connectivity Map"));
  m_itemConnectivityMap->setEditor(1, EditorTypePushButton);
  m_itemConnectivityMap->setColumn(1, tr("View..."), tr("View..."));
  // The button opens the main window's connectivity-map window; it stays disabled in a main window that
  // has none.
  MainWindow* window = MainWindow::GetMainWindow(this);
  // The slot is looked up by its signature at run time, and indexOfSlot gives -1 when the window
  // has none. The text here must stay the same as the one in SLOT() below.
  if (window && window->metaObject()->indexOfSlot("ViewConnectivityMap()") >= 0)
    connect(m_itemConnectivityMap, SIGNAL(buttonReleased()), window, SLOT(ViewConnectivityMap()),
            Qt::QueuedConnection);
  else
    m_itemConnectivityMap->enable(false);

  if (TrackWindow* view = GetTrackWindow())
    connect(view, qOverload<Segmentation*>(&TrackView::CurrentSegmentationChanged), this,
            &SegmentationPropertyTreeWidget::UpdateSegmentation);
  else
    qDebug() << "SegmentationPropertyTreeWidget::Initialize(): no 3-D view found; the tree follows no "
                "segmentation";
}

// Called directly, or from a signal of the view or a row, the cast gives null and the current
// segmentation is returned. A signal from a segmentation passes when that one is current; from
// another one it gives null, and the caller leaves the rows alone.
Segmentation* SegmentationPropertyTreeWidget::CurrentForSender() const
{
  if (!m_segCurrent)
    return nullptr;
  auto* from = qobject_cast<Segmentation*>(sender());
  return from && from != m_segCurrent ? nullptr : m_segCurrent.data();
}

void SegmentationPropertyTreeWidget::UpdateSegmentation(Segmentation* seg)
{
  if (seg == m_segCurrent)
    return;
  // Set before the Update calls below, which read it through CurrentForSender. With null the rows
  // keep their text, and the edit slots do nothing.
  m_segCurrent = seg;
  if (!seg)
    return;
  CloseAllEditors();
  // Drops the connections left from an earlier showing of this segmentation; otherwise going from
  // A to B and back to A would handle each change of A twice.
  seg->disconnect(this);

  UpdateName(seg->GetName());
  UpdateVisibility(seg->IsVisible() ? 1 : 0);
  // The list comes before the active label, because UpdateActiveLabel writes a position in that
  // list into the row.
  UpdateLabelList();
  UpdateActiveLabel(seg->GetActiveLabelId());
  // The active label was chosen before this tree saw the segmentation: its colour is written now.
  UpdateLabelColor(seg->GetActiveLabelId());

  connect(seg, &Segmentation::ActiveLabelChanged, this, &SegmentationPropertyTreeWidget::UpdateActiveLabel);
  connect(seg, &Segmentation::ActiveLabelChanged, this, &SegmentationPropertyTreeWidget::UpdateLabelColor,
          Qt::QueuedConnection);
  connect(seg, &SceneObjectData::NameChanged, this, &SegmentationPropertyTreeWidget::UpdateName,
          Qt::QueuedConnection);
  connect(seg, &SceneObjectData::VisibilityChanged, this, &SegmentationPropertyTreeWidget::UpdateVisibility);
  // The colour row follows at once, while the label row and its combo list wait for the event
  // loop. A colour edit that starts in OnLabelColor has therefore returned before the label editor
  // is set again.
  connect(seg, &Segmentation::LabelColorChanged, this, &SegmentationPropertyTreeWidget::UpdateLabelColor);
  connect(seg, &Segmentation::LabelColorChanged, this, &SegmentationPropertyTreeWidget::UpdateActiveLabel,
          Qt::QueuedConnection);
  connect(seg, &Segmentation::LabelColorChanged, this, &SegmentationPropertyTreeWidget::UpdateLabelList,
          Qt::QueuedConnection);
}

void SegmentationPropertyTreeWidget::UpdateName(const QString& name)
{
  if (!CurrentForSender())
    return;
  const QSignalBlocker block(m_itemName);
  m_itemName->setColumn(1, name, name);
}

void SegmentationPropertyTreeWidget::UpdateVisibility(int nVisibility)
{
  if (!CurrentForSender())
    return;
  const QSignalBlocker block(m_itemVisibility);
  // Any positive value reads "On", while the number itself is stored unchanged as the row's value.
  m_itemVisibility->setColumn(1, OffOn()[nVisibility > 0 ? 1 : 0], nVisibility);
}

void SegmentationPropertyTreeWidget::UpdateActiveLabel(int label)
{
  Segmentation* seg = CurrentForSender();
  // A queued call can arrive after another label has become active; its label then no longer
  // matches and is dropped.
  if (!seg || label != seg->GetActiveLabelId())
    return;
  {
    const QSignalBlocker block(m_itemLabel);
    const Segmentation::LUT_Item item = seg->GetActiveLabel();
    // The row's value is the label's position in the list, not the label itself, whereas
    // OnLabelSelection receives the label.
    m_itemLabel->setColumn(1, LabelText(item.nValue, item.strName), seg->GetLabelIndex(item.nValue));
    m_itemLabel->setData(1, Qt::DecorationRole, LabelIcon(ItemColor(item)));
  }
  // Only a label without a table entry has a colour of its own to edit.
  if (seg->HasLUTIndex(label))
  {
    m_itemColor->setHidden(true);
  }
  else
  {
    m_itemColor->setHidden(false);
    m_itemLabel->setExpanded(true);
  }
}

void SegmentationPropertyTreeWidget::UpdateLabelColor(int label)
{
  Segmentation* seg = CurrentForSender();
  if (!seg || label != seg->GetActiveLabelId())
    return;
  const QSignalBlocker block(m_itemColor);
  // The colour is passed as its "#rrggbb" name: 255, 128, 0 becomes "#ff8000".
  m_itemColor->setColumn(1, QString(), ItemColor(seg->GetLUTItem(label)).name());
}

// Needs no check of the sender, since it reads everything from the current segmentation: a late
// signal from another one just sets the same list again.
void SegmentationPropertyTreeWidget::UpdateLabelList()
{
  if (!m_segCurrent)
    return;
  const QSignalBlocker block(m_itemLabel);
  m_itemLabel->setEditor(1, EditorTypeComboBox, LabelOptions(m_segCurrent->GetLabelList()));
}

void SegmentationPropertyTreeWidget::OnName(const QString& name)
{
  Segmentation* seg = m_segCurrent;
  if (!seg)
    return;
  // The name signal of this change must not come back to the row being edited.
  disconnect(seg, &SceneObjectData::NameChanged, this, &SegmentationPropertyTreeWidget::UpdateName);
  // A queued call is posted when the signal is emitted, so with the connection gone during SetName
  // nothing is left waiting once it is restored.
  seg->SetName(name);
  connect(seg, &SceneObjectData::NameChanged, this, &SegmentationPropertyTreeWidget::UpdateName,
          Qt::QueuedConnection);
}

void SegmentationPropertyTreeWidget::OnVisibility(int nVisibility)
{
  if (m_segCurrent)
    m_segCurrent->SetVisibility(nVisibility);
}

void SegmentationPropertyTreeWidget::OnLabelSelection(const QVariant& data)
{
  if (m_segCurrent)
    m_segCurrent->SetActiveLabelId(data.toInt());
}

void SegmentationPropertyTreeWidget::OnLabelColor(const QColor& color)
{
  if (!m_segCurrent)
    return;
  // Starts from the active label's whole entry, so that its value and name are kept while the four
  // colour parts are replaced.
  Segmentation::LUT_Item item = m_segCurrent->GetActiveLabel();
  item.nRed = color.red();
  item.nGreen = color.green();
  item.nBlue = color.blue();
  item.nAlpha = color.alpha();
  m_segCurrent->SetLUTItem(item);
}

std::unique_ptr<QMenu> SegmentationPropertyTreeWidget::CreateContextMenu()
{
  if (!m_segCurrent)
    return nullptr;
  // The menu has both a parent and an owning pointer. Deleting it through the pointer also takes
  // it off the parent's child list, so it is not deleted twice.
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(ShowEditorHintAction());
  return menu;
}

void SegmentationPropertyTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  // exec blocks until the menu closes, and the menu is destroyed right after it. Without a current
  // segmentation nothing opens.
  if (std::unique_ptr<QMenu> menu = CreateContextMenu())
    menu->exec(event->globalPos());
}
