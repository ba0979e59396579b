/*
 * Holds one XML tree and maps three of its child elements to typed values and back. Open replaces
 * the whole tree, the getters parse text out of it, and the Update methods change it in memory, so
 * edits reach a file through WriteToFile alone. Updates made before a later Open are lost with the
 * old tree.
 */
#include "ImageInfoParser.h"

#include "MyUtils.h"

#include <cstdio>
#include <vector>

namespace
{
const char* const kRoot = "ImageInfo";
const char* const kOrientation = "ImageOrientation";
const char* const kSliceOrder = "SliceOrder";
const char* const kManufacturer = "Manufacturer";
} // namespace

ImageInfoParser::ImageInfoParser(const char* path)
{
  if (path)
    Open(path);
  else
    m_xmlRoot = XMLNode::createRoot(kRoot);
}

bool ImageInfoParser::Open(const char* path)
{
  // A null path yields an empty node, so it takes the same fallback as a failed parse.
  m_xmlRoot = path ? XMLNode::parseFile(path, kRoot) : XMLNode();
  if (!m_xmlRoot.isEmpty())
    return true;
  m_xmlRoot = XMLNode::createRoot(kRoot);
  return false;
}

bool ImageInfoParser::GetImageOrientation(float* out) const
{
  std::string text = m_xmlRoot.getChildNode(kOrientation).getText();
  CMyUtils::trimWhiteSpace(text);
  std::vector<std::string> pieces;
  CMyUtils::parseString(text, pieces, ',');
  // Pieces past the sixth are ignored.
  if (pieces.size() < 6)
    return false;
  for (int i = 0; i < 6; i++)
    out[i] = float(XMLNode::toDouble(pieces[i]));
  return true;
}

int ImageInfoParser::GetSliceOrder() const
{
  const XMLNode node = m_xmlRoot.getChildNode(kSliceOrder);
  std::string text = node.getText();
  // The element's own text wins; the "value" attribute is consulted when that text is empty.
  if (text.empty())
    text = node.getAttribute("value");
  return XMLNode::toInt(text) < 0 ? -1 : 1;
}

std::string ImageInfoParser::GetManufacturer() const
{
  return m_xmlRoot.getChildNode(kManufacturer).getText();
}

// The Update methods change the returned node and do not store it back, so they rely on it sharing
// the tree's data.
XMLNode ImageInfoParser::Child(const char* name)
{
  XMLNode node = m_xmlRoot.getChildNode(name);
  if (node.isEmpty())
    node = m_xmlRoot.addChild(name);
  return node;
}

void ImageInfoParser::UpdateImageOrientation(const float* values)
{
  // "%f, %f, %f, %f, %f, %f", whatever the locale
  std::string text;
  // The comma is the separator GetImageOrientation splits on.
  for (int i = 0; i < 6; i++)
    text += (i ? ", " : "") + XMLNode::fromDouble(values[i]);
  Child(kOrientation).updateText(text.c_str());
}

void ImageInfoParser::UpdateSliceOrder(int order)
{
  char text[32];
  snprintf(text, sizeof(text), "%d", order);
  Child(kSliceOrder).updateText(text);
}

void ImageInfoParser::UpdateManufacturer(const char* text)
{
  Child(kManufacturer).updateText(text ? text : "");
}

bool ImageInfoParser::WriteToFile(const char* path) const
{
  return path && m_xmlRoot.writeToFile(path);
}

bool ImageInfoParser::WriteToFile(const char* path, FileReplacementSet& files) const
{
  return path && m_xmlRoot.writeToFile(path, files);
}
