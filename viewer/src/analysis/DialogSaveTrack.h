#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Ui_DialogSaveTrack;

// Asks for the file under which the whole data set is saved and whether the images' values go into it
// per point and as per-track means. Accepted only with a file name; the caller writes the file.
class DialogSaveTrack : public QDialog
{
  Q_OBJECT

public:
  explicit DialogSaveTrack(QWidget* parent = nullptr);
  ~DialogSaveTrack() override;

  // The folder in which the file chooser opens; browsing moves it to the chosen file's folder.
  void SetLastDir(const QString& dir) { m_strLastDir = dir; }
  QString GetLastDir() const { return m_strLastDir; }

  QString GetTrackFilename() const;
  bool GetSaveScalars() const;
  bool GetSaveMeanScalars() const;

public slots:
  void OnOK();
  void OnButtonOpen();

private:
  QString m_strLastDir;
  std::unique_ptr<Ui_DialogSaveTrack> ui;
};
