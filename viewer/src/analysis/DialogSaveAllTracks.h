#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QTreeWidget;
class TrackGroup;
class TrackView;
class Ui_DialogSaveAllTracks;

// Lets the user tick track groups of the 3-D view, one save type and a folder. The dialog writes
// nothing and refuses nothing; the caller saves the ticked groups after acceptance.
class DialogSaveAllTracks : public QDialog
{
  Q_OBJECT

public:
  // One ticked row per track group of the parent's 3-D view, in the view's order.
  explicit DialogSaveAllTracks(QWidget* parent = nullptr);
  ~DialogSaveAllTracks() override;

  void SetLastDir(const QString& dir);
  QString GetSaveDir() const;
  // The groups of the ticked rows that the view still holds, in row order.
  QList<TrackGroup*> GetTrackGroups() const;
  bool GetSaveAsTrk() const;
  bool GetSaveAsVolume() const;
  bool GetSaveAsEndPoints() const;
  // The first ticked type: 0 track files, 1 volumes, 2 end-point volumes; -1 when none is ticked.
  int GetSaveType() const;

  QTreeWidget* GetTreeWidget() const;

public slots:
  // Save All is enabled exactly when a group row and a save type are ticked.
  void UpdateUI();
  void OnOpen();
  void OnSaveAll();

private:
  std::unique_ptr<Ui_DialogSaveAllTracks> ui;
  TrackView* m_view; // not owned: the view this dialog's caller runs it for
};
