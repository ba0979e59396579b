#pragma once

// The "Networking Monitor" tool window of one main window: the list of links over the log of the
// link's messages. Peers choose their nicknames and texts: they are shown escaped, never as markup.

#include <QPointer>
#include <QWidget>

class NetworkConnector;
class NetworkNode;
class NetworkNodeWidget;
class QSplitter;
class QTextBrowser;

class NetworkWidget : public QWidget
{
  Q_OBJECT

public:
  NetworkWidget(QWidget* mainWindow, NetworkConnector* connector);
  // Stores the splitter state.
  ~NetworkWidget() override;

  NetworkNodeWidget* GetNodeList() const { return m_nodeList; }
  QTextBrowser* GetLog() const { return m_log; }

signals:
  void VisibilityChanged(bool visible);

public slots:
  void DisplayNetworkMessage(NetworkNode* node, const QString& text, int level);

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  QPointer<NetworkConnector> m_connector;
  NetworkNodeWidget* m_nodeList;
  QTextBrowser* m_log;
  QSplitter* m_splitter;
  bool m_bShownOnce = false;
};
