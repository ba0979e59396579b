#pragma once

// Writes the state of one 3-D view (its document, scene objects, colour look-up, landmarks, camera and
// background) as a ".scene" file, or as the list of lines that the collaboration link sends. A writer is
// made for one call and dropped.
//
// The file is text, one element per line, indented by tabs, encoded as UTF-8, reals in the C "%g" form
// whatever the locale. Data files are named three ways: "path" as held, "rpath" relative to the scene's
// folder and "rpath2" relative to the folder of the first track file. An export names the copies in its
// folder instead, so that it never opens the originals, which may have changed since.
//
// Hand-drawn ROIs whose mask only the window holds (unsaved edits, or a file that has gone since) are
// written as a copy of their mask into a private folder of the user (~/.velumine/unsaved_rois, mode
// 0700), one file per process, window and ROI id, kept as a saved ROI's file is (the track file's voxel
// order and voxel-to-RAS); the ROI itself is left as it is (still edited, its own file unchanged). The
// process removes its files at exit, so a crashed session's autosave still finds its masks; a later session
// removes those once no autosave names them.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class ROI;
class TrackGroup;
class TrackView;

class SceneWriter
{
public:
  explicit SceneWriter(TrackView* view);

  // Builds the scene for that path and writes it in one piece (the old file stays until the new one is
  // complete). copyFiles: first copies the referenced data files into the scene's folder, each under a
  // name of its own there (never that of a file already there), and the scene names those copies; a
  // file that cannot be copied is named where it was and listed by GetFilesNotCopied. False without a
  // view, or when the scene file cannot be written completely.
  bool WriteWholeScene(const QString& scenePath, bool copyFiles);
  // The files the last write with copyFiles could not copy (missing, unreadable, or the folder full).
  const QStringList& GetFilesNotCopied() const { return m_listNotCopied; }
  // The scene as lines (without line feeds), paths relative to the working directory; embedMasks adds
  // each hand-drawn ROI's mask ("RawMask"). Replaces the caller's list.
  void WriteWholeScene(QStringList& lines, bool embedMasks);

  // The lines of the last build.
  const QStringList& GetLines() const { return m_listLines; }

  // The private folder of unsaved masks; created (0700) when missing. Empty when it cannot be made safe
  // (not a folder of this user).
  static QString GetUnsavedMaskFolder();
  // Whether the file is one of the unsaved masks written into that folder.
  static bool IsUnsavedMaskFile(const QString& path);
  // Removes the unsaved masks of processes that no longer run and that none of the given scene files
  // names: what a killed session left, once its autosaves have been replaced or removed. The masks of
  // a scene that could not be recovered ("unrecovered_*") go once no given scene names them.
  static void RemoveStaleUnsavedMasks(const QStringList& scenes);

  // "rpath2": the path relative to the folder of the view's first track file; the path itself without
  // a document.
  QString GetRPath2(const QString& path) const;

private:
  QStringList WriteSceneItems(const QString& sceneFolder, bool embedMasks);
  void WriteHeader();
  void WriteVolumeInfo();
  QStringList WriteTrackFiles(const QString& sceneFolder);
  QStringList WriteImages(const QString& sceneFolder);
  QStringList WriteSegmentations(const QString& sceneFolder);
  QStringList WriteROIs(const QList<ROI*>& rois, const QString& sceneFolder, bool embedMasks);
  void WriteTracks(const QList<TrackGroup*>& groups);
  void WriteLookUpTable();
  void WriteCoordinate();
  void WriteCamera();
  void WriteMisc();
  void WriteFooter();
  bool FlushBuffer(const QString& path);
  // Copies the files into the scene's folder; by the path each was held under, the file in the folder
  // that holds it now (a copy, or the file itself when it was there already).
  QHash<QString, QString> CopyFiles(const QStringList& files, const QString& scenePath);
  // The path a held file is written under: its copy in an export, else the path itself.
  QString Named(const QString& held) const;

  // The ROIs that are written (every kind with a type word), in the view's order.
  QList<ROI*> WrittenROIs() const;
  // The groups in the order they are written: no mean-track groups; a group that another filters on
  // comes before it where the filters allow (a cycle ends the moves).
  QList<TrackGroup*> OrderedTrackGroups() const;
  // Writes the ROI's mask copy into the private folder; its path, or empty on failure.
  QString SaveUnsavedMask(ROI* roi);

  TrackView* m_pView; // not owned
  QStringList m_listLines;
  QList<ROI*> m_listWrittenROIs;
  QSet<const ROI*> m_setWrittenROIs;
  QHash<QString, QString> m_mapExported; // held path -> the export's copy
  QStringList m_listNotCopied;
};
