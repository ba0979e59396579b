// The image panel of the main window: its place beside or below the 3-D view, its visibility and the
// settings and arrangement that carry them.

#include "MainWindow.h"

#include "ImageWindow.h"
#include "TrackWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <QSplitter>

#include <algorithm>

// Keeps the image panel and the track view as the two panes of one splitter, with the panel at the
// left (0), right (1) or bottom (2). The align actions, the stored settings and the copy from
// another window all end in SetImagePanelAlignment, which reorders the panes. Visibility goes
// through the checkable view action, whose toggled signal runs ViewImagePanel, so settings change
// it only once ConnectImagePanelActions has run. The panel must be created before anything else
// here is called.
void MainWindow::CreateImagePanel()
{
  // Made inside the splitter, so that the panel and its boards find the 3-D view through their parents.
  m_imageWindow = new ImageWindow(m_splitterImage);
  m_splitterImage->addWidget(m_imageWindow);
}

void MainWindow::ConnectImagePanelActions()
{
  // Set before the connection below, so this first check does not run ViewImagePanel. isVisibleTo
  // gives the panel's own state even while the window is not yet shown.
  m_actViewImagePanel->setChecked(m_imageWindow->isVisibleTo(this));
  connect(m_actViewImagePanel, &QAction::toggled, this, &MainWindow::ViewImagePanel);
  connect(m_actAlignLeft, &QAction::triggered, this, &MainWindow::AlignImagePanelToLeft);
  connect(m_actAlignRight, &QAction::triggered, this, &MainWindow::AlignImagePanelToRight);
  connect(m_actAlignBottom, &QAction::triggered, this, &MainWindow::AlignImagePanelToBottom);
  m_menuDockImagePanel->setEnabled(m_imageWindow->isVisibleTo(this));
  SetImagePanelAlignment(m_nImagePanelAlignment);
  m_imageWindow->CreateControls();
}

void MainWindow::ViewImagePanel(bool show)
{
  if (m_imageWindow->isVisibleTo(this) == show)
    return;
  m_imageWindow->setVisible(show);
  m_menuDockImagePanel->setEnabled(show);
}

void MainWindow::SetImagePanelAlignment(int side)
{
  m_nImagePanelAlignment = side;
  const bool wasVisible = m_imageWindow->isVisibleTo(this);
  if (wasVisible)
    m_imageWindow->hide();
  m_imageWindow->SetAlignment(side == 0 || side == 1);
  m_splitterImage->setOrientation(side == 0 || side == 1 ? Qt::Horizontal : Qt::Vertical);
  if (side == 0)
  {
    // insertWidget moves a widget the splitter already holds, so repeated calls reorder the two
    // panes and add none.
    m_splitterImage->insertWidget(0, m_imageWindow);
    m_splitterImage->insertWidget(1, m_trackWindow);
    // Index 1 is the view here but the panel in the other branch, so each branch must set the
    // factor after its inserts.
    m_splitterImage->setStretchFactor(1, 2);
    m_actAlignLeft->setChecked(true);
  }
  else
  {
    // Any value but 0 and 1 counts as bottom and is stored as 2, so an odd setting is not written
    // back.
    if (side != 1)
      m_nImagePanelAlignment = 2;
    m_splitterImage->insertWidget(0, m_trackWindow);
    m_splitterImage->insertWidget(1, m_imageWindow);
    m_splitterImage->setStretchFactor(1, 0);
    (side == 1 ? m_actAlignRight : m_actAlignBottom)->setChecked(true);
  }
  if (wasVisible)
    m_imageWindow->show();
  // Comes after show(), because the fit skips a panel that is not visible.
  FitImagePanelColumn();
}

void MainWindow::FitImagePanelColumn()
{
  // Below the view the panel has the window's width; at a side its column kept the height it had below.
  if (m_splitterImage->orientation() != Qt::Horizontal || !m_imageWindow->isVisible())
    return;
  const int index = m_splitterImage->indexOf(m_imageWindow);
  QList<int> sizes = m_splitterImage->sizes();
  if (index < 0 || sizes.size() != 2)
    return;
  const int length = sizes[0] + sizes[1];
  // With panes of 200 and 800, controls needing 300 and a view minimum of 400, the panel gets
  // min(300, 600) = 300 and the view 700.
  const int panel = std::min(m_imageWindow->GetWidthForControls(), length - MinimumViewSize().width());
  // The column is only ever widened; this also stops a negative width when the splitter is
  // narrower than the view's minimum.
  if (sizes[index] >= panel)
    return;
  sizes[index] = panel;
  sizes[1 - index] = length - panel;
  m_splitterImage->setSizes(sizes);
}

void MainWindow::AlignImagePanelToLeft()
{
  SetImagePanelAlignment(0);
}

void MainWindow::AlignImagePanelToRight()
{
  SetImagePanelAlignment(1);
}

void MainWindow::AlignImagePanelToBottom()
{
  SetImagePanelAlignment(2);
}

void MainWindow::ToggleImagePanel()
{
  m_actViewImagePanel->toggle();
}

void MainWindow::ReadImagePanelSettings()
{
  QSettings settings;
  m_actViewImagePanel->setChecked(settings.value("ImageWindow/Visible", true).toBool());
  SetImagePanelAlignment(settings.value("ImageWindow/Alignment", 2).toInt());
  const QVariant state = settings.value("MainWindow/SplitterImage");
  if (state.isValid())
  {
    // Sizes are restored by position, so the alignment has to order the panes first.
    m_splitterImage->restoreState(state.toByteArray());
  }
  else
  {
    m_bFirstStartImagePanelSize = true;
  }
}

void MainWindow::WriteImagePanelSettings()
{
  QSettings settings;
  settings.setValue("ImageWindow/Visible", m_imageWindow->isVisibleTo(this));
  settings.setValue("ImageWindow/Alignment", m_nImagePanelAlignment);
  settings.setValue("MainWindow/SplitterImage", m_splitterImage->saveState());
}

void MainWindow::RearrangeImagePanel(MainWindow* model)
{
  SetImagePanelAlignment(model->m_nImagePanelAlignment);
  model->m_imageWindow->SaveSplitterSetting();
  m_imageWindow->RestoreSplitterSetting();
  const bool shown = model->m_imageWindow->isVisibleTo(model);
  m_actViewImagePanel->setChecked(shown);
  // With the model's panel hidden, this window keeps its own sizes.
  if (shown)
    m_splitterImage->restoreState(model->m_splitterImage->saveState());
}
