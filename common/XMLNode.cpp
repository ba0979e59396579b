/*
 * Reads, queries, edits and saves XML through pugixml behind a small copyable handle. A file or
 * buffer is parsed into a shared document, FindRoot picks the top-level element, and handles taken
 * from it carry the same shared pointer beside a raw node pointer, which is valid only while that
 * document lives. Edits therefore show through other handles on the tree. Saving builds the whole
 * text in memory with FileText before FileReplacement gets it. The number helpers work on plain
 * strings and need no node.
 */
#include "XMLNode.h"

#include "FileReplacement.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

namespace
{
// No DOCTYPE processing: declared entities stay unexpanded text.
const unsigned int kParseOptions = pugi::parse_default & ~pugi::parse_doctype;

// Only A-Z is folded, so bytes outside ASCII must match exactly. A null on either side matches
// nothing, not even another null.
bool SameName(const char* a, const char* b)
{
  if (!a || !b)
    return false;
  for (; *a && *b; a++, b++)
  {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z')
      ca = char(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z')
      cb = char(cb - 'A' + 'a');
    if (ca != cb)
      return false;
  }
  // The loop stops at the first terminator, so this holds only when both names end together: "ab"
  // against "abc" compares a zero byte with 'c' and fails.
  return *a == *b;
}

pugi::xml_attribute FindAttribute(pugi::xml_node node, const char* name)
{
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (SameName(a.name(), name))
      return a;
  return pugi::xml_attribute();
}

class TextWriter : public pugi::xml_writer
{
public:
  explicit TextWriter(std::string& text) : m_text(text) {}
  // pugixml hands over its output in pieces, so each call appends and keeps what the text already
  // holds.
  void write(const void* data, size_t size) override { m_text.append(static_cast<const char*>(data), size); }

private:
  std::string& m_text;
};

// Reads a regular file into a buffer from pugixml's allocator (the document takes it over).
// Anything else (a folder, a device, a pipe) is refused rather than read.
bool LoadRegularFile(const char* path, pugi::xml_document& doc)
{
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer. The type is then checked on
  // the open descriptor, so the file tested is the file read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    ::close(fd);
    return false;
  }
  const size_t size = size_t(st.st_size);
  // An empty file still asks for one byte, since a null result is taken as an allocation failure.
  char* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(size > 0 ? size : 1));
  if (!buffer)
  {
    ::close(fd);
    return false;
  }
  size_t done = 0;
  while (done < size)
  {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += size_t(n);
  }
  ::close(fd);
  // A file that shrank while being read is parsed as far as it was read.
  return bool(doc.load_buffer_inplace_own(buffer, done, kParseOptions, pugi::encoding_auto));
}

// std::from_chars accepts neither leading white space nor '+', so both are stepped over here. A
// '+' before '-' stays in place, which makes "+-5" fail and give 0 rather than -5.
const char* SkipToNumber(const char* p, const char* end)
{
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
    p++;
  if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-')
    p++;
  return p;
}
} // namespace

// A null node drops the document too, so an empty handle keeps no tree alive.
XMLNode::XMLNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node_struct* node)
    : m_pDocument(node ? std::move(doc) : nullptr), m_pNode(node)
{
}

XMLNode XMLNode::FindRoot(std::shared_ptr<pugi::xml_document> doc, const char* rootName)
{
  const bool any = !rootName || !*rootName;
  for (pugi::xml_node child = doc->first_child(); child; child = child.next_sibling())
  {
    if (child.type() == pugi::node_element && (any || SameName(child.name(), rootName)))
      return XMLNode(doc, child.internal_object());
  }
  return XMLNode();
}

XMLNode XMLNode::parseFile(const char* path, const char* rootName)
{
  if (!path)
    return XMLNode();
  auto doc = std::make_shared<pugi::xml_document>();
  if (!LoadRegularFile(path, *doc))
    return XMLNode();
  return FindRoot(doc, rootName);
}

XMLNode XMLNode::parseBuffer(const char* data, size_t size, const char* rootName)
{
  if (!data)
    return XMLNode();
  auto doc = std::make_shared<pugi::xml_document>();
  // load_buffer parses a copy, so the caller may free the data once this returns.
  if (!doc->load_buffer(data, size, kParseOptions, pugi::encoding_auto))
    return XMLNode();
  return FindRoot(doc, rootName);
}

XMLNode XMLNode::createRoot(const char* name)
{
  if (!name || !*name)
    return XMLNode();
  auto doc = std::make_shared<pugi::xml_document>();
  pugi::xml_node root = doc->append_child(name);
  return XMLNode(doc, root.internal_object());
}

bool XMLNode::isEmpty() const
{
  return m_pNode == nullptr;
}

std::string XMLNode::getName() const
{
  return pugi::xml_node(m_pNode).name();
}

XMLNode XMLNode::getChildNode(const char* name, int index) const
{
  if (!m_pNode || index < 0)
    return XMLNode();
  for (pugi::xml_node child = pugi::xml_node(m_pNode).first_child(); child; child = child.next_sibling())
  {
    // The index is lowered only on a matching element, because && stops earlier. With index 1 and
    // children a, b, A, a search for "a" passes the first, ignores b and returns A.
    if (child.type() == pugi::node_element && SameName(child.name(), name) && index-- == 0)
      return XMLNode(m_pDocument, child.internal_object());
  }
  return XMLNode();
}

XMLNode XMLNode::getNextSibling(const char* name) const
{
  if (!m_pNode)
    return XMLNode();
  for (pugi::xml_node next = pugi::xml_node(m_pNode).next_sibling(); next; next = next.next_sibling())
  {
    if (next.type() == pugi::node_element && SameName(next.name(), name))
      return XMLNode(m_pDocument, next.internal_object());
  }
  return XMLNode();
}

int XMLNode::nChildNode(const char* name) const
{
  int count = 0;
  for (pugi::xml_node child = pugi::xml_node(m_pNode).first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && SameName(child.name(), name))
      count++;
  return count;
}

std::string XMLNode::getAttribute(const char* name) const
{
  return FindAttribute(pugi::xml_node(m_pNode), name).value();
}

std::string XMLNode::getText() const
{
  return pugi::xml_node(m_pNode).text().get();
}

XMLNode XMLNode::addChild(const char* name)
{
  if (!m_pNode || !name || !*name)
    return XMLNode();
  pugi::xml_node child = pugi::xml_node(m_pNode).append_child(name);
  return XMLNode(m_pDocument, child.internal_object());
}

bool XMLNode::updateText(const char* text)
{
  if (!m_pNode)
    return false;
  return pugi::xml_node(m_pNode).text().set(text ? text : "");
}

bool XMLNode::setAttribute(const char* name, const char* value)
{
  if (!m_pNode || !name || !*name)
    return false;
  pugi::xml_node node(m_pNode);
  // Looking first for a name that differs only in case prevents a second attribute that
  // getAttribute would never reach.
  pugi::xml_attribute attribute = FindAttribute(node, name);
  if (!attribute)
    attribute = node.append_attribute(name);
  return attribute.set_value(value ? value : "");
}

std::string XMLNode::FileText() const
{
  // Printing a node emits neither a byte-order mark nor a declaration, so the text starts with
  // both.
  std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  TextWriter writer(text);
  pugi::xml_node(m_pNode).print(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
  return text;
}

bool XMLNode::writeToFile(const char* path) const
{
  if (!m_pNode || !path)
    return false;
  const std::string text = FileText();
  return FileReplacement::WriteFile(path, text.data(), text.size());
}

bool XMLNode::writeToFile(const char* path, FileReplacementSet& files) const
{
  if (!m_pNode || !path)
    return false;
  const std::string text = FileText();
  return files.WriteFile(path, text.data(), text.size());
}

double XMLNode::toDouble(const std::string& text)
{
  const char* end = text.data() + text.size();
  const char* p = SkipToNumber(text.data(), end);
  double value = 0.0;
  // A number outside the range of double also reports an error and gives 0.
  if (std::from_chars(p, end, value, std::chars_format::general).ec != std::errc())
    return 0.0;
  return value;
}

long long XMLNode::toInt(const std::string& text)
{
  const char* end = text.data() + text.size();
  const char* p = SkipToNumber(text.data(), end);
  long long value = 0;
  // "12.9" stops at the point and gives 12; digits beyond the range of long long give 0.
  if (std::from_chars(p, end, value, 10).ec != std::errc())
    return 0;
  return value;
}

std::string XMLNode::fromDouble(double value, int decimals)
{
  if (decimals < 0)
    decimals = 0;
  if (decimals > 100)
    decimals = 100;
  // With decimals capped at 100, the longest finite result is a sign, 309 digits, a point and 100
  // decimals: 411 characters, which fits.
  char buffer[512];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc())
    return std::string();
  return std::string(buffer, result.ptr);
}
