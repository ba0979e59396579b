/*
 * Builds a dock with two tab widgets in a splitter and moves the ROI tree between them. The track
 * view drives it: its bool signals show or blank the trees, its Triggered signals bring a page to
 * the front, and a change of the current ROI or of its name refreshes the icon on the ROI tab.
 * m_bTabbed records which layout holds; the stored settings and the tile check box both change it
 * through SetTabbed. The grid tree is the one page whose tab comes and goes with the loaded data.
 */
#include "PropertyPanel.h"

#include "MainWindow.h"
#include "GridGroup.h"
#include "GridPropertyTreeWidget.h"
#include "OdfPropertyTreeWidget.h"
#include "ROI.h"
#include "ROIPropertyTreeWidget.h"
#include "Segmentation.h"
#include "SegmentationPropertyTreeWidget.h"
#include "TrackGroup.h"
#include "TrackPropertyTreeWidget.h"
#include "TrackWindow.h"
#include "TreeWidget.h"

#include <QCheckBox>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

PropertyPanel::PropertyPanel(QWidget* parent) : DockWidgetEx(tr("Property"), parent)
{
  setObjectName("PropertyWindow");
  setAllowedAreas(Qt::RightDockWidgetArea);
  // Under a parent of another class m_view stays null, and the connections to the view below are
  // skipped.
  if (MainWindow* window = qobject_cast<MainWindow*>(parent))
    m_view = window->GetTrackWindow();

  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  m_splitter = new QSplitter(Qt::Vertical, content);
  m_splitter->setHandleWidth(4);
  layout->addWidget(m_splitter);
  m_tabUpper = new QTabWidget(m_splitter);
  m_tabLower = new QTabWidget(m_splitter);
  m_tabLower->setMinimumSize(50, 150);
  m_tabLower->hide();
  m_splitter->addWidget(m_tabUpper);
  m_splitter->addWidget(m_tabLower);
  setWidget(content);

  // Pages, in this order: "Track", "ROI", "Segmentation", "ODF"; the grid tree is made here but shows
  // only on demand (ShowGridPanel). A tree is made once the parent chain reaches the window.
  m_treeTrack = new TrackPropertyTreeWidget(this);
  AddPage(m_treeTrack, tr("Track"));
  m_treeROI = new ROIPropertyTreeWidget(this);
  AddPage(m_treeROI, tr("ROI"));
  m_treeSegmentation = new SegmentationPropertyTreeWidget(this);
  AddPage(m_treeSegmentation, tr("Segmentation"));
  m_treeGrid = new GridPropertyTreeWidget(this);
  m_treeOdf = new OdfPropertyTreeWidget(this);
  AddPage(m_treeOdf, tr("ODF"));
  // As a direct child of the dock with no tab and no layout, it would be drawn over the dock's
  // content if left visible.
  m_treeGrid->hide();

  if (m_view)
  {
    connect(m_view, qOverload<bool>(&TrackView::CurrentTrackGroupChanged), m_treeTrack,
            &TreeWidget::SetVisibilityAll);
    connect(m_view, qOverload<bool>(&TrackView::CurrentROIChanged), m_treeROI, &TreeWidget::SetVisibilityAll);
    connect(m_view, qOverload<bool>(&TrackView::CurrentSegmentationChanged), m_treeSegmentation,
            &TreeWidget::SetVisibilityAll);
    connect(m_view, qOverload<bool>(&TrackView::CurrentGridGroupChanged), m_treeGrid,
            &TreeWidget::SetVisibilityAll);
    connect(m_view, qOverload<bool>(&TrackView::CurrentOdfObjectChanged), m_treeOdf,
            &TreeWidget::SetVisibilityAll);
    connect(m_view, &TrackView::TrackGroupTriggered, this, &PropertyPanel::BringUpTrackPage);
    connect(m_view, &TrackView::ROITriggered, this, &PropertyPanel::BringUpROIPage);
    connect(m_view, &TrackView::SegmentationTriggered, this, &PropertyPanel::BringUpSegmentationPage);
    connect(m_view, &TrackView::GridGroupTriggered, this, &PropertyPanel::BringUpGridPage);
    connect(m_view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this,
            [this](ROI* roi) { UpdateCurrentROI(roi); });
    connect(m_view, &TrackView::ROIAdded, this, &PropertyPanel::OnROIAdded);
  }
  // The grid page is a tab only while the loaded data set holds grid elements.
  if (parent)
    connect(parent, SIGNAL(GridTrackLoaded(bool)), this, SLOT(ShowGridPanel(bool)));

  for (TreeWidget* tree : {m_treeTrack, m_treeROI, m_treeSegmentation, m_treeGrid, m_treeOdf})
    tree->SetVisibilityAll(false);

  QSettings settings;
  // m_bTabbed starts as true with the ROI page already in the upper tabs, so a stored true returns
  // at once and a stored false moves the page down. This precedes restoreState, so the saved sizes
  // meet the layout they were saved with.
  SetTabbed(settings.value("PropertyWindow/Tabbed", true).toBool());
  const QVariant state = settings.value("PropertyWindow/Splitter");
  if (state.isValid())
    m_splitter->restoreState(state.toByteArray());
  // restoreState also brings back the collapsible flag held in the saved bytes, so the flag is set
  // after it.
  m_splitter->setChildrenCollapsible(false);

  m_checkTile = new QCheckBox(tr("Tile"), m_tabUpper);
  m_checkTile->setChecked(!m_bTabbed);
  m_tabUpper->setCornerWidget(m_checkTile, Qt::TopRightCorner);
  // The two connections form a loop that ends by itself: SetTabbed returns when nothing changes,
  // and setChecked emits toggled only on a change.
  connect(m_checkTile, &QCheckBox::toggled, this, &PropertyPanel::SetTiled);
  connect(this, &PropertyPanel::Tiled, m_checkTile, &QCheckBox::setChecked);
}

PropertyPanel::~PropertyPanel()
{
  // The splitter is a child widget, deleted later by the base class destructor, so its state can
  // still be read here.
  QSettings settings;
  settings.setValue("PropertyWindow/Tabbed", m_bTabbed);
  settings.setValue("PropertyWindow/Splitter", m_splitter->saveState());
}

void PropertyPanel::AddPage(TreeWidget* tree, const QString& label)
{
  if (tree)
    m_tabUpper->addTab(tree, label);
}

QIcon PropertyPanel::CurrentROIIcon() const
{
  ROI* roi = m_view ? m_view->GetCurrentROI() : nullptr;
  return roi ? roi->CreateIcon() : QIcon();
}

void PropertyPanel::SetTabbed(bool tabbed)
{
  if (tabbed == m_bTabbed)
    return;
  m_bTabbed = tabbed;
  const QIcon icon = CurrentROIIcon();
  if (tabbed)
  {
    const int index = m_tabLower->indexOf(m_treeROI);
    if (index >= 0)
    {
      m_tabLower->removeTab(index);
      // addTab appends: after tiling and tabbing again, Track, ROI, Segmentation, ODF has become
      // Track, Segmentation, ODF, ROI.
      m_tabUpper->addTab(m_treeROI, icon, tr("ROI"));
    }
  }
  else
  {
    const int index = m_tabUpper->indexOf(m_treeROI);
    if (index >= 0)
    {
      m_tabUpper->removeTab(index);
      m_tabLower->addTab(m_treeROI, icon, tr("ROI"));
    }
  }
  if (tabbed)
  {
    // Tiling may have hidden the upper half for want of pages, so it is shown again here.
    m_tabUpper->show();
    m_tabLower->hide();
  }
  else
  {
    if (m_tabLower->count() > 0)
      m_tabLower->show();
    if (m_tabUpper->count() == 0)
      m_tabUpper->hide();
  }
  // Emitted last, when the pages are in place, so a listener that looks at the tab widgets sees
  // the new layout.
  emit Tabbed(m_bTabbed);
  emit Tiled(!m_bTabbed);
}

void PropertyPanel::ShowGridPanel(bool show)
{
  if (show)
  {
    m_treeGrid->show();
    // The test keeps a repeated call from adding the tab twice. Index 1 puts it right behind the
    // first page.
    if (m_tabUpper->indexOf(m_treeGrid) < 0)
      m_tabUpper->insertTab(1, m_treeGrid, tr("Grid"));
    // A data set opened with its grid starts with a grid group and no track group: the page in front is
    // the grid group's, the object the overview highlights, not an empty track page.
    if (m_view && m_view->GetCurrentGridGroup() && !m_view->GetCurrentTrackGroup())
      BringUp(m_treeGrid);
  }
  else
  {
    const int index = m_tabUpper->indexOf(m_treeGrid);
    // removeTab does not delete the page, so the same tree can be inserted again by a later call.
    if (index >= 0)
      m_tabUpper->removeTab(index);
    m_treeGrid->hide();
  }
}

void PropertyPanel::BringUp(QWidget* page)
{
  // A page that is not an upper tab at the moment changes nothing: the grid tree without its tab,
  // or the ROI tree while tiled.
  if (page && m_tabUpper->indexOf(page) >= 0)
    m_tabUpper->setCurrentWidget(page);
}

void PropertyPanel::BringUpTrackPage()
{
  BringUp(m_treeTrack);
}

void PropertyPanel::BringUpROIPage()
{
  // Tiled, the ROI page is always in view.
  if (m_bTabbed)
    BringUp(m_treeROI);
}

void PropertyPanel::BringUpSegmentationPage()
{
  BringUp(m_treeSegmentation);
}

void PropertyPanel::BringUpGridPage()
{
  BringUp(m_treeGrid);
}

void PropertyPanel::UpdateCurrentROI(ROI* roi)
{
  if (!m_view)
    return;
  ROI* current = m_view->GetCurrentROI();
  if (!current)
    return;
  // A queued call can outlive the ROI that sent it: only addresses are compared until it is known to
  // be the view's current ROI.
  if (roi)
  {
    if (roi != current)
      return;
  }
  else if (!sender() || sender() != static_cast<QObject*>(current))
  {
    // Reached from OnROINameChanged, where sender() is the renamed ROI. A new name on an ROI that
    // is not current leaves the icon alone.
    return;
  }
  const QIcon icon = current->CreateIcon();
  int index = m_tabUpper->indexOf(m_treeROI);
  if (index >= 0)
  {
    m_tabUpper->setTabIcon(index, icon);
    return;
  }
  index = m_tabLower->indexOf(m_treeROI);
  if (index >= 0)
    m_tabLower->setTabIcon(index, icon);
}

void PropertyPanel::OnROIAdded(ROI* roi)
{
  if (!roi)
    return;
  // Drops what an earlier call connected, so an ROI added twice still gives one call per name
  // change.
  disconnect(roi, nullptr, this, nullptr);
  connect(roi, &SceneObjectData::NameChanged, this, &PropertyPanel::OnROINameChanged, Qt::QueuedConnection);
}

void PropertyPanel::OnROINameChanged()
{
  UpdateCurrentROI(nullptr);
}
