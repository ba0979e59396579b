#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Ui_DialogLoadSegmentation;

// Asks for the label volume of a new segmentation and, optionally, a look-up-table file. The dialog only
// refuses empty names; the caller reads the names after acceptance and loads them.
class DialogLoadSegmentation : public QDialog
{
  Q_OBJECT

public:
  explicit DialogLoadSegmentation(QWidget* parent = nullptr);
  ~DialogLoadSegmentation() override;

  // The folder in which both file choosers open.
  void SetLastDir(const QString& dir) { m_strLastDir = dir; }
  QString GetLastDir() const { return m_strLastDir; }

  // Fills the look-up-table field and ticks "Apply look up table", whatever the name.
  void SetLUTFilename(const QString& file);
  QString GetSegmentationFilename() const;
  // Empty unless "Apply look up table" is ticked.
  QString GetLUTFilename() const;

private slots:
  void OnButtonOpenSegmentation();
  void OnButtonOpenLUT();
  void OnOK();

private:
  std::unique_ptr<Ui_DialogLoadSegmentation> ui;
  QString m_strLastDir;
};
