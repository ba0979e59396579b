/*
 * A form of two text fields whose values the caller sets before showing the dialog and reads back
 * after it is accepted. OK and Cancel only close it with a result; nothing is applied here, and
 * the window offset is written when the dialog is destroyed.
 */
#include "NetworkSettingDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

NetworkSettingDialog::NetworkSettingDialog(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Networking Settings"));
  m_editNickName = new QLineEdit;
  m_editPort = new QLineEdit;
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("Nickname")), 0, 0);
  grid->addWidget(m_editNickName, 0, 1);
  grid->addWidget(new QLabel(tr("Port")), 1, 0);
  grid->addWidget(m_editPort, 1, 1);
  auto* note = new QLabel(tr("Please make sure the port is open through your firewall."));
  note->setWordWrap(true);
  auto* ok = new QPushButton(tr("OK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  // Installing the layout on the dialog makes the dialog the parent of the widgets created above
  // without one, so they are deleted with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(note);
  layout->addLayout(buttons);
  // The dialog keeps to its size hint and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

NetworkSettingDialog::~NetworkSettingDialog()
{
  // The offset is relative, so it needs a parent: a dialog at (350, 260) over a parent at (300,
  // 200) stores (50, 60).
  if (parentWidget())
    QSettings().setValue("NetworkSettingDialog/Position", pos() - parentWidget()->pos());
}

void NetworkSettingDialog::SetNickName(const QString& name)
{
  m_editNickName->setText(name.trimmed());
}

QString NetworkSettingDialog::GetNickName() const
{
  // Trimmed on reading too, since the user may have typed blanks around the name.
  return m_editNickName->text().trimmed();
}

void NetworkSettingDialog::SetPortNumber(quint16 port)
{
  m_editPort->setText(QString::number(port));
}

quint16 NetworkSettingDialog::GetPort() const
{
  // No success flag is asked for, so the caller cannot tell unreadable text from a typed 0.
  return quint16(m_editPort->text().trimmed().toUInt(nullptr, 10));
}
