/*
 * Turns the short about HTML into plain text once, then paints it at a fixed place in its own
 * font, since overriding drawContents replaces the way QSplashScreen itself draws the message.
 */
#include "SplashScreen.h"

#include "AboutDialog.h"

#include <QPainter>
#include <QTextDocument>

SplashScreen::SplashScreen(const QPixmap& pixmap) : QSplashScreen(pixmap)
{
  QTextDocument document;
  document.setHtml(AboutDialog::GetAboutTextShort());
  m_strMessage = document.toPlainText();
  showMessage(m_strMessage, Qt::AlignLeft, Qt::black);
}

void SplashScreen::drawContents(QPainter* painter)
{
  QFont font = painter->font();
  font.setPointSize(8);
  painter->setFont(font);
  painter->setPen(Qt::black);
  // The artwork keeps its lower part plain from (42, 235) for this text.
  painter->drawText(QRect(42, 235, width(), height()), Qt::AlignLeft | Qt::AlignTop, m_strMessage);
}
