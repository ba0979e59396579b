#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Ui_DialogLoadBrief;

// A small editor for brief text (one track group per line), typed or loaded from a file. Apply
// accepts; the caller hands GetBriefString() to the view.
class DialogLoadBrief : public QDialog
{
  Q_OBJECT

public:
  explicit DialogLoadBrief(QWidget* parent = nullptr);
  ~DialogLoadBrief() override;

  // The editor's text without white space around it.
  QString GetBriefString() const;
  // Replaces the editor's text with a brief file's text: the bytes up to the first zero byte, read as
  // UTF-8 when they are valid UTF-8 (the view writes briefs so) and as Latin-1 otherwise. False,
  // nothing changed, when the file cannot be read.
  bool LoadBriefFile(const QString& path);

  // The bytes of a brief file as text (see LoadBriefFile).
  static QString DecodeBrief(const QByteArray& bytes);

public slots:
  void OnButtonLoad();
  void OnButtonApply();

private:
  std::unique_ptr<Ui_DialogLoadBrief> ui;
};
