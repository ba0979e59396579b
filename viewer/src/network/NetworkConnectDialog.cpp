/*
 * Collects a host, a port and a greeting, and keeps them in QSettings from one use to the next.
 * The constructor restores the last values, a known host brings back the port used with it, and
 * OnOK stores host and port only once both are filled in. The getters read the widgets directly,
 * so they must be called while the dialog still exists.
 */
#include "NetworkConnectDialog.h"

#include "Prompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

NetworkConnectDialog::NetworkConnectDialog(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Connect"));
  auto* text = new QLabel(tr("Input the host name (or IP address) and the port to connect to."));
  text->setWordWrap(true);
  m_comboHost = new QComboBox;
  m_comboHost->setEditable(true);
  m_editPort = new QLineEdit;
  m_editGreeting = new QLineEdit;
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("Host name")), 0, 0);
  grid->addWidget(m_comboHost, 0, 1);
  grid->addWidget(new QLabel(tr("Port")), 1, 0);
  grid->addWidget(m_editPort, 1, 1);
  grid->addWidget(new QLabel(tr("Greeting")), 2, 0);
  grid->addWidget(m_editGreeting, 2, 1);
  auto* ok = new QPushButton(tr("OK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"));
  connect(ok, &QPushButton::clicked, this, &NetworkConnectDialog::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // The dialog keeps to its size hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QSettings settings;
  m_mapHistory = settings.value("NetworkConnectDialog/History").toMap();
  m_comboHost->addItems(m_mapHistory.keys());
  // Set after addItems, which makes the first host in key order current in an empty combo box.
  m_comboHost->setEditText(settings.value("NetworkConnectDialog/RemoteHostName").toString());
  m_editPort->setText(settings.value("NetworkConnectDialog/RemotePort").toString());
  m_editGreeting->setText(settings.value("NetworkConnectDialog/Greeting", tr("Aloha!")).toString());
  // Connected after the fields are filled, so restoring the last host does not start a port
  // lookup.
  connect(m_comboHost, &QComboBox::currentTextChanged, this, &NetworkConnectDialog::OnCurrentIndexChanged);
}

NetworkConnectDialog::~NetworkConnectDialog()
{
  // The child widgets still exist here, because QObject deletes them only after this body has run.
  QSettings().setValue("NetworkConnectDialog/Greeting", GetGreeting());
}

QString NetworkConnectDialog::GetHostName() const
{
  return m_comboHost->currentText().trimmed();
}

quint16 NetworkConnectDialog::GetPort() const
{
  return quint16(m_editPort->text().trimmed().toUInt(nullptr, 10));
}

QString NetworkConnectDialog::GetGreeting() const
{
  return m_editGreeting->text().trimmed();
}

void NetworkConnectDialog::OnCurrentIndexChanged(const QString& host)
{
  // This also runs while a host is being typed; a host not in the history leaves the port text as
  // it is.
  if (m_mapHistory.contains(host))
    m_editPort->setText(m_mapHistory.value(host).toString());
}

void NetworkConnectDialog::OnOK()
{
  // Trimmed first, so a host of spaces only counts as empty. Each failed check returns without
  // accept(), which keeps the dialog open.
  const QString host = GetHostName();
  const QString port = m_editPort->text().trimmed();
  if (host.isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("No hostname was specified."));
    return;
  }
  if (port.isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("No port number was specified."));
    return;
  }
  // Inserting replaces the old entry, so a host appears once, with the port last used for it.
  m_mapHistory.insert(host, port);
  QSettings settings;
  settings.setValue("NetworkConnectDialog/History", m_mapHistory);
  settings.setValue("NetworkConnectDialog/RemoteHostName", host);
  settings.setValue("NetworkConnectDialog/RemotePort", m_editPort->text());
  accept();
}
