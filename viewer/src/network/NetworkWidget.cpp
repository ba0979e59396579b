/*
 * Connector messages are turned into coloured HTML lines appended to the log, and both a message
 * and a connection change bring the window up. Geometry goes through QSettings at different
 * moments: the size is read at construction and saved on hiding, the offset from the main window
 * is applied on showing and saved on hiding, and the splitter state is read at construction and
 * saved at destruction.
 */
#include "NetworkWidget.h"

#include "NetworkConnector.h"
#include "NetworkNodeWidget.h"

#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

// The tool flag makes this a separate window although it has a parent; the main window still owns
// it.
NetworkWidget::NetworkWidget(QWidget* mainWindow, NetworkConnector* connector)
    : QWidget(mainWindow, Qt::Tool), m_connector(connector)
{
  setWindowTitle(tr("Networking Monitor"));
  m_nodeList = new NetworkNodeWidget(connector);
  m_nodeList->setFrameShape(QFrame::NoFrame);
  m_log = new QTextBrowser;
  m_log->setReadOnly(true);
  m_log->setFrameShape(QFrame::NoFrame);
  m_splitter = new QSplitter(Qt::Vertical);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->addWidget(m_nodeList);
  m_splitter->addWidget(m_log);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(3);
  layout->addWidget(m_splitter);

  if (connector)
  {
    connect(connector, &NetworkConnector::Message, this, &NetworkWidget::DisplayNetworkMessage);
    connect(connector, &NetworkConnector::ConnectionChanged, this, &QWidget::show);
  }
  QSettings settings;
  resize(settings.value("NetworkWindow/Size", QSize(150, 200)).toSize());
  // Restored only after both panes are in the splitter, since the saved state holds one size per
  // pane.
  if (settings.contains("NetworkWindow/Splitter"))
    m_splitter->restoreState(settings.value("NetworkWindow/Splitter").toByteArray());
}

NetworkWidget::~NetworkWidget()
{
  // The splitter is a child widget, deleted after this body has run, so its state can still be
  // read.
  QSettings().setValue("NetworkWindow/Splitter", m_splitter->saveState());
}

void NetworkWidget::DisplayNetworkMessage(NetworkNode* node, const QString& text, int level)
{
  QString name;
  if (node)
    name = node->GetNickName().isEmpty() ? node->GetHostName() : node->GetNickName();
  const QString prefix =
      name.isEmpty()
          ? QString()
          : QStringLiteral("<span style=\"font-weight:bold\">%1</span>: ").arg(name.toHtmlEscaped());
  QString style = level == NetworkConnector::MessageLevelError     ? QStringLiteral("color:#CC0000;")
                  : level == NetworkConnector::MessageLevelWarning ? QStringLiteral("color:#AA8800;")
                  : level == NetworkConnector::MessageLevelChat    ? QStringLiteral("color:#0000CC;")
                                                                   : QStringLiteral("color:#444444;");
  // A message without a node, or from a node with no name, has no bold prefix, so its whole text
  // is bold instead.
  if (prefix.isEmpty())
    style += QStringLiteral("font-weight:bold;");
  // One pass over the pieces: a name holding "%2" cannot pull the style into the text.
  m_log->append(QStringLiteral("%1<span style=\"%2\">%3</span>\n").arg(prefix, style, text.toHtmlEscaped()));
  m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
  // Showing a window that is already visible sends no show event, so a new message does not move
  // it.
  show();
}

void NetworkWidget::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  // With the main window at (200, 150) and no stored offset, the window goes to (300, 250).
  if (parentWidget())
    move(parentWidget()->pos() + QSettings().value("NetworkWindow/Position", QPoint(100, 100)).toPoint());
  m_bShownOnce = true;
  emit VisibilityChanged(true);
}

void NetworkWidget::hideEvent(QHideEvent* event)
{
  QWidget::hideEvent(event);
  // A hide event before the first showing would otherwise overwrite the stored size and offset
  // with values the user never saw.
  if (m_bShownOnce)
  {
    QSettings settings;
    settings.setValue("NetworkWindow/Size", size());
    if (parentWidget())
      settings.setValue("NetworkWindow/Position", pos() - parentWidget()->pos());
  }
  emit VisibilityChanged(false);
}
