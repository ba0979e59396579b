#pragma once

// Asks for the peer to call: host (with the hosts called before), port and greeting.

#include <QDialog>
#include <QVariantMap>

class QComboBox;
class QLineEdit;

class NetworkConnectDialog : public QDialog
{
  Q_OBJECT

public:
  explicit NetworkConnectDialog(QWidget* parent = nullptr);
  // Stores the greeting, whether the dialog was accepted or not.
  ~NetworkConnectDialog() override;

  QString GetHostName() const;
  // The port text in base 10; 0 when it is not a number.
  quint16 GetPort() const;
  QString GetGreeting() const;

public slots:
  void OnOK();
  void OnCurrentIndexChanged(const QString& host);

private:
  QComboBox* m_comboHost;
  QLineEdit* m_editPort;
  QLineEdit* m_editGreeting;
  QVariantMap m_mapHistory; // host -> port text
};
