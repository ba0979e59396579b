#pragma once

#include <cstddef>
#include <memory>
#include <string>

class FileReplacementSet;

namespace pugi
{
class xml_document;
class xml_node;
struct xml_node_struct;
} // namespace pugi

// A small XML element handle for the scene files, the update description and the tools'
// image-information files.
//
// - A node shares ownership of its document: the root and every node taken from it keep the
//   whole tree alive, so nodes can be copied and returned freely.
// - A missing node is an empty node, never an error: every lookup on an empty node gives an
//   empty node, every text and attribute is "", so lookups can be chained.
// - Element and attribute names are matched without regard to ASCII case.
// - Parsing never prints. A file that cannot be read or parsed, or that holds no top-level
//   element of the expected root name, gives an empty node.
// - Only the five predefined entities and character references are expanded; entities declared
//   in a DTD never are (the DOCTYPE is skipped).
// - Texts are bytes as stored (UTF-8 for documents with a BOM or declaration saying so; other
//   single-byte texts pass through unchanged). Numbers are converted without the locale.
class XMLNode
{
public:
  // An empty node.
  XMLNode() = default;

  // The first top-level element named rootName (any top-level element when rootName is null or
  // ""); other top-level elements ahead of it are passed over.
  static XMLNode parseFile(const char* path, const char* rootName);
  static XMLNode parseBuffer(const char* data, size_t size, const char* rootName);
  // A new document holding one element of that name.
  static XMLNode createRoot(const char* name);

  bool isEmpty() const;
  std::string getName() const;

  // The index-th child element of that name (0 = the first); empty when there is none.
  XMLNode getChildNode(const char* name, int index = 0) const;
  // The next element of that name after this one under the same parent; empty when there is none.
  // Walks long lists in one pass, where getChildNode(name, i) would start from the first child each time.
  XMLNode getNextSibling(const char* name) const;
  // The number of child elements of that name.
  int nChildNode(const char* name) const;
  // "" when the attribute is absent.
  std::string getAttribute(const char* name) const;
  // The first text (or CDATA) child; "" when there is none.
  std::string getText() const;

  // Appends a child element at the end; empty when this node is empty.
  XMLNode addChild(const char* name);
  // Replaces the first text child, or appends one when there is none. False on an empty node.
  bool updateText(const char* text);
  // Sets the attribute (an existing one matched without regard to case keeps its spelling).
  bool setAttribute(const char* name, const char* value);

  // Writes this element and everything under it as a UTF-8 file: byte-order mark, the line
  // <?xml version="1.0" encoding="utf-8"?>, then one element per line indented by tabs.
  // The file is written beside its name and renamed over it only once whole: false, with any earlier
  // file of the name as it was, on an empty node or when the file cannot be written completely.
  bool writeToFile(const char* path) const;
  // The same, but the written file stays under its temporary name in `files` and takes its name only
  // when `files` is committed.
  bool writeToFile(const char* path, FileReplacementSet& files) const;

  // Locale-independent number conversions. Leading white space and a '+' are accepted; the
  // longest numeric prefix is converted ("12abc" gives 12); text without a number gives 0.
  static double toDouble(const std::string& text);
  static long long toInt(const std::string& text);
  // printf "%f" (fixed, six decimals by default) whatever the locale.
  static std::string fromDouble(double value, int decimals = 6);

private:
  // The whole file: byte-order mark, declaration and the indented elements.
  std::string FileText() const;
  XMLNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node_struct* node);
  static XMLNode FindRoot(std::shared_ptr<pugi::xml_document> doc, const char* rootName);

  std::shared_ptr<pugi::xml_document> m_pDocument;
  pugi::xml_node_struct* m_pNode = nullptr;
};
