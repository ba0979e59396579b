#pragma once

#include <QSplashScreen>
#include <QString>

// The start-up picture with the short about text (version and build date) written over its lower part.
class SplashScreen : public QSplashScreen
{
  Q_OBJECT

public:
  explicit SplashScreen(const QPixmap& pixmap);

  QString GetMessage() const { return m_strMessage; }

protected:
  void drawContents(QPainter* painter) override;

private:
  QString m_strMessage;
};
