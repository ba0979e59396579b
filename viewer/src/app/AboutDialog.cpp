#include "AboutDialog.h"

#include "MainApplication.h"
#include "MyUtils.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
QString ReadAboutPage()
{
  MainApplication::InitResources();
  QFile file(":/about.html");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  return QString::fromUtf8(file.readAll());
}
} // namespace

QString AboutDialog::AddBuildStamp(const QString& page)
{
  QStringList parts = page.split(' ', Qt::KeepEmptyParts);
  int index = 0;
  for (int i = 0; i < parts.size(); i++)
  {
    if (parts[i].contains("Version"))
    {
      index = i;
      break;
    }
  }
  const QString stamp = QString("(Build %1)").arg(QString::fromStdString(CMyUtils::getTimeStamp('.')));
  parts.insert(std::min(index + 2, int(parts.size())), stamp);
  QString text;
  for (const QString& part : parts)
    text += part + ' ';
  return text;
}

QString AboutDialog::RemoveLastTable(const QString& text)
{
  const int start = text.lastIndexOf("<table");
  if (start < 0)
    return text;
  const QString endTag = "</table>";
  const int end = text.indexOf(endTag, start);
  if (end < 0)
    return text;
  QString result = text;
  result.remove(start, end + endTag.size() - start);
  return result;
}

QString AboutDialog::GetAboutText()
{
  return AddBuildStamp(ReadAboutPage());
}

QString AboutDialog::GetAboutTextShort()
{
  return RemoveLastTable(GetAboutText());
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  setWindowTitle(tr("About Velumine"));

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  MainApplication::InitResources();
  QLabel* picture = new QLabel(this);
  const QPixmap banner(":/about.png");
  picture->setPixmap(banner);
  // The fixed-size box takes its width from its widest part: the banner never gives way to the text.
  picture->setMinimumSize(banner.size() / banner.devicePixelRatio());
  layout->addWidget(picture);

  QTextBrowser* browser = new QTextBrowser(this);
  browser->setHtml(GetAboutText());
  browser->setOpenExternalLinks(true);
  browser->setLineWrapMode(QTextEdit::WidgetWidth);
  browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  browser->setReadOnly(true);
  browser->setFrameShape(QFrame::NoFrame);
  browser->setMaximumHeight(200);
  browser->setFont(QFont("Terminal", 8));
  QPalette palette = browser->palette();
  palette.setColor(QPalette::Window, Qt::white);
  browser->setPalette(palette);
  layout->addWidget(browser);

  QFrame* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  QHBoxLayout* buttons = new QHBoxLayout();
  buttons->setContentsMargins(6, 6, 6, 6);
  buttons->setSpacing(0);
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  QPushButton* ok = new QPushButton(tr("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
  buttons->addWidget(ok);
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(buttons);

  layout->setSizeConstraint(QLayout::SetFixedSize);

  if (parent)
  {
    const QSize hint = sizeHint();
    move(parent->pos() + QPoint((parent->width() - 1) / 2, (parent->height() - 1) / 2) -
         QPoint(hint.width() / 2, hint.height() / 2));
  }
}
