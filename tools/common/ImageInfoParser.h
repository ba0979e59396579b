#pragma once

#include "XMLNode.h"

#include <string>

// The image-information file (".info"): an XML document with root "ImageInfo" recording how the
// scanner images are oriented ("ImageOrientation": row then column direction cosines in LPS),
// their slice order ("SliceOrder") and the scanner maker ("Manufacturer").
//
// Never prints and never fails the program: a missing or unreadable file gives an empty
// "ImageInfo" document, whose getters give false, +1 and "".
class ImageInfoParser
{
public:
  // Opens the file when a path is given (the result is dropped); null starts an empty document.
  explicit ImageInfoParser(const char* path = nullptr);

  // True when the file holds an "ImageInfo" root; otherwise the document becomes an empty
  // "ImageInfo" element.
  bool Open(const char* path);

  // Six values; false (out untouched) when the element holds fewer than six numbers.
  bool GetImageOrientation(float* out) const;
  // -1 for a negative slice order, else +1.
  int GetSliceOrder() const;
  std::string GetManufacturer() const;

  void UpdateImageOrientation(const float* values);
  void UpdateSliceOrder(int order);
  void UpdateManufacturer(const char* text);

  // Written beside the path and renamed over it once whole; with `files`, only when they are committed.
  bool WriteToFile(const char* path) const;
  bool WriteToFile(const char* path, FileReplacementSet& files) const;

private:
  // The first child of that name, appended at the end when there is none.
  XMLNode Child(const char* name);

  XMLNode m_xmlRoot;
};
