#pragma once

#include "Track.h"
#include "TrackIO.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class GridElement;

// Everything one successful load of a track file prepared for its document, kept apart from the
// document until TrackDoc::CommitLoadedData moves it in. Every buffer that the commit needs is
// allocated here, on the loading thread, so that the commit itself cannot fail half-way.
// Buffers not handed over are freed by the destructor.
struct StagedTrackData
{
  StagedTrackData() = default;
  ~StagedTrackData();
  StagedTrackData(const StagedTrackData&) = delete;
  StagedTrackData& operator=(const StagedTrackData&) = delete;

  QString fileName;
  // The document as the data were prepared against it: the commit refuses the data when it changed.
  uint64_t docRevision = 0;
  int64_t docTrackCount = 0;
  int docImageCount = 0;

  bool firstFile = true;
  TRACK_HEADER fileHeader;
  short dim[3] = {0, 0, 0}; // LPS grid of the file
  float voxelSize[3] = {0, 0, 0};
  float origin[3] = {0, 0, 0};

  // Counts per record after the merge with the files already loaded.
  int fileScalarCount = 0; // file scalars (image scalars follow them)
  int propertyCount = 0;
  bool scalarsExpanded = false;       // a further file brought more scalars than the document had
  bool propertiesExpanded = false;    // the same for properties
  QStringList scalarNames;            // the document's file-scalar names after the merge
  int breakerIndex = -1;              // -1: the document's index stays
  std::vector<double> scalarRanges;   // min, max per file scalar, after the merge
  std::vector<double> propertyRanges; // min, max per property, after the merge

  // The new records (malloc'd array, so the commit of a first file can take it over as it is): file
  // scalars, then one allocated (not yet sampled) array per attached image.
  Track* tracks = nullptr;
  int64_t trackCount = 0;
  int64_t trackCapacity = 0;
  // When the file expands the scalars or properties, the new buffers of every earlier record of the
  // document: a holder of fileScalarCount + images slots with the file-scalar arrays zero-filled and
  // the image slots null (the commit moves the record's image arrays there), and zeroed properties.
  std::vector<float**> earlierScalarHolders;
  std::vector<float*> earlierProperties;

  int64_t points = 0;
  int64_t segments = 0;
  int64_t droppedRecords = 0; // records of the file not taken (fewer than two points, not finite)
  float maxLengthInVoxel = 0;
  float maxLength = 0;
  double meanVector[3] = {0, 0, 0}; // over the document's earlier tracks and the new ones

  // A first file's companion grid file (X.grid beside X.trk): its elements over the new records and the
  // largest summed lengths (voxels, millimetres); or, when it exists but cannot be taken whole, the
  // message for the user.
  std::vector<std::unique_ptr<GridElement>> gridElements;
  float maxGridLength[2] = {0, 0};
  QString gridFileError;

  // Room for at least `capacity` records; false when memory is short.
  bool ReserveTracks(int64_t capacity);
  // Gives the array away (the caller owns it and its records).
  Track* ReleaseTracks();
  // Frees the new records (for a load that does not finish).
  void FreeTracks();
};
