#pragma once

// The local side of the link: nickname and listening port.

#include <QDialog>

class QLineEdit;

class NetworkSettingDialog : public QDialog
{
  Q_OBJECT

public:
  explicit NetworkSettingDialog(QWidget* parent = nullptr);
  // Stores the dialog's offset from its parent.
  ~NetworkSettingDialog() override;

  void SetNickName(const QString& name);
  QString GetNickName() const;
  void SetPortNumber(quint16 port);
  // The port text in base 10; 0 when it is not a number.
  quint16 GetPort() const;

private:
  QLineEdit* m_editNickName;
  QLineEdit* m_editPort;
};
