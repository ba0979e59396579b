// Saving from the 3-D view: the statistics of all groups as text, track groups in every format,
// ROIs as mask volumes, and the save-all passes that name files after scene objects.

#include "TrackView.h"

#include "CoordinateMapper.h"
#include "DialogSaveAllTracks.h"
#include "FileReplacement.h"
#include "ImageOrientation.h"
#include "MainWindow.h"
#include "MapROIData.h"
#include "Prompt.h"
#include "ROI.h"
#include "SaveNameSet.h"
#include "TextFile.h"
#include "TrackDoc.h"
#include "TrackGroup.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QPointer>
#include <QSettings>

#include <nifti1.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Holds the TrackFormat number of the last save; SaveTrackGroupAs reads it to choose the first
// filter and writes it at the end.
const char* const kTrackFormatKey = "RecentFile/TrackFormatToSave";

// The values index kTrackFilters and are stored in the settings, so reordering them would change
// the meaning of a remembered format.
enum TrackFormat
{
  TrackFormatTrack = 0,
  TrackFormatVolume = 1,
  TrackFormatVTK = 2,
  TrackFormatSTL = 3,
  TrackFormatCount
};

// Must stay in the order of TrackFormat. SaveTrackGroupAs also compares the dialog's chosen filter
// with these texts to find the format again.
const char* const kTrackFilters[TrackFormatCount] = {
    "Track Files (*.trk)",
    "Nifti Files (*.nii)",
    "VTK Files (*.vtk)",
    "Stereo Lithography Files (*.stl)",
};

// The frequency of the complex volume, in radians per millimetre of arc length.
constexpr float kComplexFrequency = 1.1f;

// The suffix is added, not exchanged: with "trk", "run.1" becomes "run.1.trk" and "run.trk" stays
// as it is. The comparison is case-sensitive.
QString WithSuffix(const QString& path, const QString& suffix)
{
  return QFileInfo(path).suffix() == suffix ? path : path + QLatin1Char('.') + suffix;
}

// The bytes belong to the returned array. FileArg(path).constData() is therefore valid only until
// the end of the full expression it stands in; keep the array in a variable if the pointer is
// needed longer.
QByteArray FileArg(const QString& path)
{
  return QFile::encodeName(path);
}

// A header text field of fixed width, up to its first NUL.
QString HeaderText(const char* field, size_t width)
{
  // The search is bounded by the field width, because a text that fills the field has no
  // terminating NUL; then all width bytes are taken.
  const void* end = std::memchr(field, '\0', width);
  return QString::fromLocal8Bit(field, end ? int(static_cast<const char*>(end) - field) : int(width));
}

} // namespace

// ---------------------------------------------------------------- Helpers

TrackGroup* TrackView::SaveTarget(TrackGroup* tg) const
{
  // Without a document there is nothing to save from, so the result is null even for a listed
  // group. A null argument means the current group, and the list test also turns a null or
  // unlisted pointer into null before anyone dereferences it.
  if (!GetDocument())
    return nullptr;
  if (!tg)
    tg = m_pCurrentTrackGroup;
  return m_listTrackGroups.contains(tg) ? tg : nullptr;
}

ROI* TrackView::SaveTarget(ROI* roi) const
{
  if (!GetDocument())
    return nullptr;
  if (!roi)
    roi = m_pCurrentROI;
  return m_listROIs.contains(roi) ? roi : nullptr;
}

QString TrackView::DialogFolder() const
{
  // GetMainWindow takes a non-const view, hence the cast. A view without a main window falls back
  // to the process's current directory.
  const MainWindow* window = MainWindow::GetMainWindow(const_cast<TrackView*>(this));
  return window ? window->GetLastDir() : QDir::currentPath();
}

QString TrackView::ScreenShotFolder() const
{
  const MainWindow* window = MainWindow::GetMainWindow(const_cast<TrackView*>(this));
  return window ? window->GetLastScreenShotDir() : QDir::currentPath();
}

// ---------------------------------------------------------------- Statistics

bool TrackView::ExportAllStats(const QString& path)
{
  QStringList names;
  // The names are matched to the statistics by position: length first, then the track properties,
  // then the scalars. A change in the order of either side would put values under the wrong names.
  names << QStringLiteral("Length");
  if (TrackDoc* doc = GetDocument())
  {
    // The count comes from the file header, so it is clamped to 0..10 before it is used to index
    // property_names.
    const int properties = qBound(0, int(doc->m_header.number_of_properties), 10);
    for (int i = 0; i < properties; ++i)
      names << HeaderText(doc->m_header.property_names[i], sizeof(doc->m_header.property_names[i]));
    names << doc->GetScalarList();
  }

  QString text;
  for (const TrackGroup* tg : m_listTrackGroups)
  {
    text += QStringLiteral("TrackGroup: %1\nTrack count: %2\nVoxel count: %3\n")
                .arg(tg->GetName())
                .arg(qlonglong(tg->m_nNumberOfShownTracks))
                .arg(qlonglong(tg->m_nNumberOfVoxels));
    text += QStringLiteral("Mean values:\n");
    // The three lists may differ in length, and the shortest decides: five means, five deviations
    // and three names give three lines.
    const size_t n = std::min({tg->m_vecStatsMean.size(), tg->m_vecStatsSD.size(), size_t(names.size())});
    for (size_t k = 0; k < n; ++k)
    {
      QString value = QString::asprintf("%.4f +/- %.4f", tg->m_vecStatsMean[k], tg->m_vecStatsSD[k]);
      // Only the first entry, the length, has a known unit.
      if (k == 0)
        value += QStringLiteral(" mm");
      text += QStringLiteral("%1: %2\n").arg(names[int(k)], value);
    }
    text += QLatin1Char('\n');
  }

  return WriteTextFile(path, text);
}

// ---------------------------------------------------------------- Track groups

void TrackView::SaveTrackGroupAs(TrackGroup* tg, int format, bool endPointsOnly)
{
  // From here on tg is a group of this view and the document exists, so neither is tested again
  // below. endPointsOnly matters for the volume format alone.
  tg = SaveTarget(tg);
  if (!tg)
    return;
  TrackDoc* doc = GetDocument();
  if (format < TrackFormatTrack || format > TrackFormatVTK)
  {
    format = QSettings().value(kTrackFormatKey, 0).toInt();
    if (format < TrackFormatTrack || format > TrackFormatVTK)
      format = TrackFormatTrack;
  }

  // The preferred format goes first in the list and is also the preselected filter; the others
  // follow in enum order.
  QStringList filters;
  filters << tr(kTrackFilters[format]);
  for (int i = 0; i < TrackFormatCount; ++i)
    if (i != format)
      filters << tr(kTrackFilters[i]);
  QString selected = filters.first();
  QString path = Prompt::Get()->SaveFileNameFiltered(this, tr("Save Track"), DialogFolder(),
                                                     filters.join(QStringLiteral(";;")), &selected);
  if (path.isEmpty())
    return;

  int index = 0;
  // Since the filters were reordered for the dialog, the chosen text is looked up in the fixed
  // table to recover its format number.
  for (int i = 0; i < TrackFormatCount; ++i)
    if (selected == tr(kTrackFilters[i]))
      index = i;
  // A typed nii, hdr, vtk or stl suffix wins over the chosen filter: "a.vtk" under the Nifti
  // filter is saved as VTK. Otherwise the filter decides, so "a" under the Nifti filter becomes
  // "a.nii".
  const QString suffix = QFileInfo(path).suffix();
  int type = TrackFormatTrack;
  if (suffix == "nii" || suffix == "hdr")
    type = TrackFormatVolume;
  else if (suffix == "vtk")
    type = TrackFormatVTK;
  else if (suffix == "stl")
    type = TrackFormatSTL;
  else if (index == TrackFormatVolume || index == TrackFormatVTK || index == TrackFormatSTL)
    type = index;

  bool ok = false;
  switch (type)
  {
  case TrackFormatVolume:
    path = WithSuffix(path, QStringLiteral("nii"));
    ok = doc->SaveTrackGroupAsVolume(tg, FileArg(path).constData(), endPointsOnly);
    break;
  case TrackFormatVTK:
    path = WithSuffix(path, QStringLiteral("vtk"));
    // In the TrackVis header, a last matrix element of 1 tells that the voxel-to-RAS matrix was
    // recorded. The file can then be written directly; otherwise a reference volume has to supply
    // the transform.
    if (doc->m_header.voxel_to_ras[3][3] == 1)
      ok = doc->SaveTrackGroupAsVTK(tg, FileArg(path).constData());
    else
    {
      if (Prompt::Get()->Question(
              this, tr("Select a reference volume"),
              tr("VTK file will be saved in RAS coordinate so that it can be easily loaded into other "
                 "visualization programs. To do that, you will need to select a reference volume. Usually "
                 "the original dwi or b0 volume from reconstruction step will do if your track file has "
                 "not been transformed. Click OK to continue."),
              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
        return;
      const QString reference = Prompt::Get()->OpenFileName(
          this, tr("Select reference volume"), DialogFolder(), tr("Volume files (*.nii *.nii.gz *.hdr)"));
      // Cancelling here or at the question leaves without writing a file and without changing the
      // remembered format.
      if (reference.isEmpty())
        return;
      ok = doc->SaveTrackGroupAsVTK(tg, FileArg(path).constData(), FileArg(reference).constData());
    }
    break;
  case TrackFormatSTL:
    path = WithSuffix(path, QStringLiteral("stl"));
    ok = doc->SaveTrackGroupAsSTL(tg, FileArg(path).constData());
    break;
  default:
    path = WithSuffix(path, QStringLiteral("trk"));
    ok = doc->SaveTrackGroup(tg, FileArg(path).constData());
    break;
  }
  // path already carries the suffix added above, so the message names the file that was really
  // tried.
  if (!ok)
    Prompt::Get()->Information(this, tr("Error"), tr("Can not write to file ") + path);
  // What is remembered is the format actually used, which a typed suffix may have made different
  // from the chosen filter.
  QSettings().setValue(kTrackFormatKey, type);
}

void TrackView::SaveTrackFile(TrackGroup* tg)
{
  SaveTrackGroupAs(tg, TrackFormatTrack, false);
}

void TrackView::SaveTrackVolume(TrackGroup* tg)
{
  SaveTrackGroupAs(tg, TrackFormatVolume, false);
}

void TrackView::SaveTrackScene(TrackGroup* tg)
{
  SaveTrackGroupAs(tg, TrackFormatVTK, false);
}

void TrackView::SaveTrackVTK(TrackGroup* tg)
{
  SaveTrackGroupAs(tg, TrackFormatSTL, false);
}

namespace
{

// The volume name asked for by the end-point and vector-field saves; empty when nothing is to be
// written.
QString AskVolumeName(TrackView* view, const QString& folder)
{
  QString selected = QObject::tr("Nifti Files (*.nii)");
  const QString path = Prompt::Get()->SaveFileNameFiltered(
      view, QObject::tr("Save Track"), folder, QObject::tr("Nifti Files (*.nii);;Analyze Files (*.hdr)"),
      &selected);
  if (path.isEmpty())
    return QString();
  // The filter decides the format here, so "a" becomes "a.nii" or "a.hdr". Callers take an empty
  // result as a cancel.
  if (selected.startsWith(QLatin1String("Nifti")))
    return WithSuffix(path, QStringLiteral("nii"));
  if (selected.startsWith(QLatin1String("Analyze")))
    return WithSuffix(path, QStringLiteral("hdr"));
  return QString();
}

} // namespace

void TrackView::SaveTrackGroupEndPointsAs(TrackGroup* tg)
{
  tg = SaveTarget(tg);
  if (!tg)
    return;
  const QString path = AskVolumeName(this, DialogFolder());
  if (path.isEmpty())
    return;
  // GetDocument() is not tested again, because SaveTarget returns a group only when a document
  // exists.
  if (!GetDocument()->SaveTrackGroupEndPointsAsVolume(tg, FileArg(path).constData()))
    Prompt::Get()->Information(this, tr("Error"), tr("Can not write to file ") + path);
}

void TrackView::SaveTrackGroupAsVectorField(TrackGroup* tg)
{
  tg = SaveTarget(tg);
  if (!tg)
    return;
  const QString path = AskVolumeName(this, DialogFolder());
  if (path.isEmpty())
    return;
  // The group writes this file itself and is handed the document, unlike the other volume saves,
  // where the document does the writing.
  if (!tg->SaveVectorField(path, GetDocument()))
    Prompt::Get()->Information(this, tr("Error"), tr("Can not write to file ") + path);
}

void TrackView::SaveTrackGroupAsBrief(TrackGroup* tg)
{
  tg = SaveTarget(tg);
  if (!tg)
    return;
  const QString path =
      Prompt::Get()->SaveFileName(this, tr("Save Brief"), DialogFolder(), tr("Text Files (*.*)"));
  if (path.isEmpty())
    return;
  // The brief string is written with one newline added at its end.
  if (!WriteTextFile(path, tg->GetBriefString() + QLatin1Char('\n')))
    Prompt::Get()->Warning(this, tr("Error"), tr("Can not write to file"));
}

void TrackView::SaveTrackGroupAsComplexVolume(TrackGroup* tg)
{
  tg = SaveTarget(tg);
  if (!tg)
    return;
  TrackDoc* doc = GetDocument();
  // The phase is measured from a disk: without one there is nothing to write.
  bool hasDisk = false;
  // Null entries in the ROI list are tolerated. The check comes before the file dialog, so the
  // user is not asked for a name that could not be used.
  for (const ROIData* roi : tg->GetROIs())
    hasDisk = hasDisk || (roi && roi->GetType() == ROITypeDisk);
  if (!hasDisk)
  {
    Prompt::Get()->Information(this, tr("Error"), tr("No disk ROI in this track group."));
    return;
  }
  const QString real = Prompt::Get()->SaveFileName(this, tr("Save Complex Volume"), DialogFolder(),
                                                   tr("Volume Files (*.nii)"));
  if (real.isEmpty())
    return;
  // The imaginary part goes next to the real one: "a.nii" is paired with "a_i.nii".
  const QString imaginary =
      (real.endsWith(QLatin1String("nii")) ? real.left(real.size() - 4) : real) + QStringLiteral("_i.nii");

  // Each dimension is widened before multiplying, because the product can exceed an int: 1300
  // voxels along each axis make 2,197,000,000. Both volumes start at zero.
  const size_t voxels = size_t(doc->m_nDim[0]) * size_t(doc->m_nDim[1]) * size_t(doc->m_nDim[2]);
  std::vector<float> re(voxels, 0.0f), im(voxels, 0.0f);
  if (!tg->ComputeComplexVolume(kComplexFrequency, re.data(), im.data()))
  {
    Prompt::Get()->Information(this, tr("Error"), tr("No disk ROI in this track group."));
    return;
  }
  // The real part is written first. If it fails, the imaginary part is not tried; if the imaginary
  // part fails, the real file stays on disk.
  for (const auto& part : {std::make_pair(real, re.data()), std::make_pair(imaginary, im.data())})
  {
    if (!doc->SaveVolumeAsNifti(FileArg(part.first).constData(), part.second, DT_FLOAT32, 1))
    {
      Prompt::Get()->Information(this, tr("Error"), tr("Can not write to file ") + part.first);
      return;
    }
  }
}

bool TrackView::SaveAllTrackGroups(const QString& folder, int kind)
{
  return SaveAllTrackGroups(m_listTrackGroups, folder, kind);
}

void TrackView::SaveAllTrackGroups()
{
  if (!GetDocument())
    return;
  DialogSaveAllTracks dialog(this);
  MainWindow* window = MainWindow::GetMainWindow(this);
  // Without a main window the dialog starts with an empty folder.
  dialog.SetLastDir(window ? window->GetLastDir() : QString());
  if (Prompt::Get()->Exec(&dialog) != QDialog::Accepted)
    return;
  SaveAllTrackGroups(dialog.GetTrackGroups(), dialog.GetSaveDir(), dialog.GetSaveType());
}

bool TrackView::SaveAllTrackGroups(const QList<TrackGroup*>& groups, const QString& folder, int kind)
{
  TrackDoc* doc = GetDocument();
  // kind indexes the suffix table below: 0 for tracks, 1 for a volume, 2 for end points. Other
  // values are refused before that lookup.
  if (!doc || kind < 0 || kind > 2)
    return false;
  if (folder.trimmed().isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Error occured during saving. Please check your files."));
    return false;
  }
  static const char* const suffixes[3] = {".trk", ".nii", "_endpoints.nii"};
  // One set serves the whole pass, so each name is made with the earlier ones of this pass known
  // to it.
  SaveNameSet names;
  for (TrackGroup* tg : groups)
  {
    // The list may come from the dialog, so a group no longer in the view is passed over before
    // its name is read.
    if (!m_listTrackGroups.contains(tg))
      continue;
    const QString path = names.MakePath(folder, tg->GetName(), QLatin1String(suffixes[kind]));
    const QByteArray file = FileArg(path);
    bool ok = false;
    switch (kind)
    {
    case 0:
      ok = doc->SaveTrackGroup(tg, file.constData());
      break;
    case 1:
      ok = doc->SaveTrackGroupAsVolume(tg, file.constData(), false);
      break;
    default:
      ok = doc->SaveTrackGroupEndPointsAsVolume(tg, file.constData());
      break;
    }
    // The first failure ends the pass; files written before it stay.
    if (!ok)
    {
      qDebug() << "TrackView::SaveAllTrackGroups(): cannot write" << path;
      Prompt::Get()->Warning(this, tr("Error"), tr("Error occured during saving. Please check your files."));
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- ROIs

bool TrackView::WriteROIMaskFile(const ROI* roi, const QString& path, FileReplacementSet* files) const
{
  TrackDoc* doc = GetDocument();
  if (!roi || !doc || path.isEmpty())
    return false;

  // The voxels are held in LPS order, while the file should have the order of the volume the
  // tracks came from. The mapper is told both and reports whether any axis has to be rearranged;
  // if not, a plain copy is enough.
  CoordinateMapper mapper(true);
  mapper.SetInputVolumeInfo(roi->m_nDim, roi->m_fVoxelSize);
  mapper.SetInputOrder("LPS");
  mapper.SetOutputOrder(doc->m_header.original_voxel_order);
  mapper.Update();
  // Written from a copy, which takes the offset into its mask and the saved file's name.
  const std::unique_ptr<ROIData> copy(mapper.NeedMapping() ? MapROIData(mapper, roi) : new ROIData(roi));
  if (!copy)
    return false;

  // Patient orientation, slice order and voxel-to-RAS matrix all come from the document, so that
  // the mask is described in the same space as the tracks.
  const float* orientation = doc->m_header.image_orientation_patient;
  const int sliceOrder = ImageOrientation::GetSliceOrder(orientation, doc->m_header.original_voxel_order);
  float matrix[4][4] = {};
  doc->GetVoxToRas(matrix);

  // Kept in a variable because the pointer to its bytes is used in either branch below.
  const QByteArray file = FileArg(path);
  // With a replacement set the mask is only prepared, and takes its final place when the owner of
  // the set commits. Without one it is saved directly.
  return files ? copy->WriteMask(file.constData(), orientation, sliceOrder, matrix, *files)
               : copy->SaveAs(file.constData(), orientation, sliceOrder, matrix);
}

bool TrackView::DoSaveROI(ROI* roi, const QString& path, FileReplacementSet* files)
{
  if (!roi || !GetDocument() || path.isEmpty())
    return false;
  // Done before writing, on the ROI itself and not on the copy made for the file.
  roi->ResetOffset();
  const bool saved = WriteROIMaskFile(roi, path, files);
  // With a set the file is not in place yet, so SaveAllROIs calls TakeSavedFile itself after the
  // commit. Doing it here would mark the drawing as saved even if the commit then failed.
  if (saved && !files)
    roi->TakeSavedFile(path);
  else if (!saved)
    Prompt::Get()->Information(this, tr("Error"), tr("Can not save ROI to file."));
  // Runs after a failure too, since ResetOffset has already acted on the ROI.
  UpdateEditedROI(roi);
  return saved;
}

void TrackView::SaveROI(ROI* roi)
{
  roi = SaveTarget(roi);
  // Only hand-drawn ROIs are saved this way; for other types the call does nothing. A drawing
  // without a file name is passed to SaveROIAs to ask for one.
  if (!roi || roi->GetType() != ROITypeHandDraw)
    return;
  if (roi->GetFileName().isEmpty())
    SaveROIAs(roi);
  else
    DoSaveROI(roi, roi->GetFileName());
}

void TrackView::SaveROIAs(ROI* roi)
{
  roi = SaveTarget(roi);
  if (!roi || roi->GetType() != ROITypeHandDraw)
    return;
  QString path = Prompt::Get()->SaveFileName(this, tr("Save ROI"), DialogFolder(),
                                             tr("Nifti Files (*.nii *.nii.gz);;Analyze Files (*.hdr)"));
  if (path.isEmpty())
    return;
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  // suffix() sees only the last part, "gz" for "a.nii.gz", so the complete suffix is searched as
  // well. Searching instead of comparing accepts "run.1.nii.gz", whose complete suffix is
  // "1.nii.gz". A plain "a" becomes "a.nii".
  if (suffix != "hdr" && suffix != "img" && suffix != "nii" && !info.completeSuffix().contains("nii.gz"))
    path += QStringLiteral(".nii");
  DoSaveROI(roi, path);
}

bool TrackView::SaveAllROIs(const QString& folder, bool newNames)
{
  SaveNameSet names;
  // For a scene the masks are replaced together once all are written: the scene file that stays after
  // a failure names masks that are still as it knew them.
  FileReplacementSet files;
  // The null pointer selects direct saving, where one failure does not stop the rest. In a scene
  // save the set is used, and the first failure abandons all of it.
  FileReplacementSet* together = newNames ? nullptr : &files;
  // QPointer turns null if its ROI is destroyed before the commit, and the last loop skips such
  // entries.
  QList<QPair<QPointer<ROI>, QString>> written;
  bool saved = true;
  // Iterates over a copy, because DoSaveROI emits signals whose receivers might change the list.
  const QList<ROI*> rois = m_listROIs;
  for (ROI* roi : rois)
  {
    const int type = roi->GetType();
    // Unsaved drawings are written in both modes. With new names, hand-drawn ROIs that are already
    // saved and ROIs made from an image are written as well.
    const bool save =
        roi->IsUnsavedDrawing() || (newNames && (type == ROITypeHandDraw || type == ROITypeFromImage));
    if (!save)
      continue;
    QString path;
    // A drawing whose file was moved away is saved as a new one: its old folder may be gone as well.
    if (!newNames && !roi->GetFileName().isEmpty() && QFileInfo::exists(roi->GetFileName()))
    {
      path = roi->GetFileName();
      // Reserved so that a later ROI in this pass is not given the same file.
      names.Reserve(path);
    }
    // The names asked for replace what is there; a new drawing in a scene's folder takes a name that no
    // file of the user's there has.
    else if (newNames)
      path = names.MakePath(folder, roi->GetName(), QStringLiteral(".nii"));
    else
      path = names.MakeFreePath(folder, roi->GetName(), QStringList{QStringLiteral(".nii")});
    // DoSaveROI reports its own failure to the user, so no second message is shown here or after
    // the loop.
    if (!DoSaveROI(roi, path, together))
    {
      saved = false;
      if (together)
        break;
      continue;
    }
    written.append(qMakePair(QPointer<ROI>(roi), path));
  }
  if (!together)
    return saved;

  if (!saved)
  {
    // Drops the masks prepared so far, leaving the existing files as they were.
    files.Discard();
    return false;
  }
  std::string failed;
  if (!files.Commit(&failed))
  {
    qDebug() << "TrackView::SaveAllROIs(): cannot put in place" << QString::fromStdString(failed);
    Prompt::Get()->Information(this, tr("Error"), tr("Can not save ROI to file."));
    return false;
  }
  // Only now are the files in place, so only now may each ROI take its path and count as saved.
  // The second UpdateEditedROI passes on that change of state.
  for (const auto& entry : written)
  {
    if (!entry.first)
      continue;
    entry.first->TakeSavedFile(entry.second);
    UpdateEditedROI(entry.first);
  }
  return true;
}

void TrackView::SaveAllROIWithNewNames()
{
  const QString folder = Prompt::Get()->ExistingDirectory(this, tr("Select Path to Save to"), DialogFolder());
  // An empty folder means the dialog was cancelled. The result is not needed, as failures have
  // already been shown by DoSaveROI.
  if (!folder.isEmpty())
    SaveAllROIs(folder, true);
}
