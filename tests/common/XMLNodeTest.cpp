/*
 * Checks how an XMLNode tree is built, parsed, changed, written and read back. The first two tests
 * go through real files in a TempDir; the others use literals in memory, mostly through Parse.
 * Failure is expected to show as an empty node, an empty string, a zero or false, so calls can be
 * chained without a check at each step. Nodes act as handles on a shared document: a change made
 * through a child shows up when the root is written.
 */
#include "XMLNode.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace
{
// The text is often a temporary that is gone after the calling statement, so the tests also rely
// on the returned node not pointing into it. A null root name selects the first top-level element.
XMLNode Parse(const std::string& text, const char* root)
{
  return XMLNode::parseBuffer(text.data(), text.size(), root);
}

// Kept as an array, not a pointer, so that sizeof(kHead) - 1 gives its length without the
// terminator: 3 BOM bytes plus a 39-byte declaration line, 42 in all.
const char kHead[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
} // namespace

TEST(XMLNodeTest, WrittenFileStartsWithBomAndDeclarationAndReadsBackTheSame)
{
  TempDir dir;
  XMLNode root = XMLNode::createRoot("ImageInfo");
  ASSERT_FALSE(root.isEmpty());
  EXPECT_TRUE(root.addChild("ImageOrientation")
                  .updateText("1.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000"));
  XMLNode slice = root.addChild("SliceOrder");
  EXPECT_TRUE(slice.setAttribute("value", "-1"));
  EXPECT_TRUE(slice.updateText("-1"));
  // Holds characters that are markup in XML, so writing has to escape them and reading has to
  // restore them.
  EXPECT_TRUE(root.addChild("Manufacturer").updateText("A & B <\"Scanners\">"));
  ASSERT_TRUE(root.writeToFile(dir.File("a.info").c_str()));

  const std::string bytes = ReadWholeFile(dir.File("a.info"));
  ASSERT_GE(bytes.size(), sizeof(kHead) - 1);
  EXPECT_EQ(bytes.substr(0, sizeof(kHead) - 1), kHead);
  // Pins the layout as well as the content: one tab of indent, and the text on the same line as
  // its tags.
  EXPECT_NE(bytes.find("\n\t<SliceOrder value=\"-1\">-1</SliceOrder>\n"), std::string::npos) << bytes;

  const XMLNode back = XMLNode::parseFile(dir.File("a.info").c_str(), "ImageInfo");
  ASSERT_FALSE(back.isEmpty());
  EXPECT_EQ(back.getName(), "ImageInfo");
  EXPECT_EQ(back.getChildNode("ImageOrientation").getText(),
            "1.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000");
  EXPECT_EQ(back.getChildNode("SliceOrder").getText(), "-1");
  EXPECT_EQ(back.getChildNode("SliceOrder").getAttribute("value"), "-1");
  EXPECT_EQ(back.getChildNode("Manufacturer").getText(), "A & B <\"Scanners\">");

  // Writing what was read gives the same bytes.
  ASSERT_TRUE(back.writeToFile(dir.File("b.info").c_str()));
  // Fails if a read and write cycle adds or drops as much as one whitespace character.
  EXPECT_EQ(ReadWholeFile(dir.File("b.info")), bytes);
}

TEST(XMLNodeTest, UnreadableOrForeignDocumentsGiveAnEmptyRoot)
{
  TempDir dir;
  // SliceOrder is never closed, so this is not well-formed; the next file is well-formed but has a
  // different root.
  ASSERT_TRUE(WriteWholeFile(dir.File("bad.xml"), "<ImageInfo><SliceOrder>1</ImageInfo>"));
  ASSERT_TRUE(WriteWholeFile(dir.File("other.xml"), "<Scene><SliceOrder>1</SliceOrder></Scene>"));
  ASSERT_TRUE(WriteWholeFile(dir.File("empty.xml"), ""));

  // In order: no such file, malformed text, wrong root, zero bytes, a folder in place of a file, a
  // null path, a null buffer with a non-zero size, and a default-constructed node.
  const XMLNode cases[] = {
      XMLNode::parseFile(dir.File("missing.xml").c_str(), "ImageInfo"),
      XMLNode::parseFile(dir.File("bad.xml").c_str(), "ImageInfo"),
      XMLNode::parseFile(dir.File("other.xml").c_str(), "ImageInfo"),
      XMLNode::parseFile(dir.File("empty.xml").c_str(), "ImageInfo"),
      XMLNode::parseFile(dir.Path().c_str(), "ImageInfo"),
      XMLNode::parseFile(nullptr, "ImageInfo"),
      XMLNode::parseBuffer(nullptr, 4, "ImageInfo"),
      XMLNode(),
  };
  // Copied by value because the array is const and the loop also calls the modifying methods.
  for (XMLNode node : cases)
  {
    EXPECT_TRUE(node.isEmpty());
    // Chained lookups on empty nodes are harmless.
    const XMLNode deep = node.getChildNode("SliceOrder").getChildNode("x", 3);
    EXPECT_TRUE(deep.isEmpty());
    EXPECT_EQ(deep.getText(), "");
    EXPECT_EQ(deep.getAttribute("value"), "");
    EXPECT_EQ(node.nChildNode("SliceOrder"), 0);
    EXPECT_EQ(node.getName(), "");
    EXPECT_TRUE(node.addChild("A").isEmpty());
    EXPECT_FALSE(node.updateText("x"));
    EXPECT_FALSE(node.setAttribute("a", "b"));
    EXPECT_FALSE(node.writeToFile(dir.File("out.xml").c_str()));
  }
  // The node is valid here, so the failure comes from the path: nothing creates nofolder.
  EXPECT_FALSE(XMLNode::createRoot("ImageInfo").writeToFile(dir.File("nofolder/out.xml").c_str()));
}

TEST(XMLNodeTest, NamesAreMatchedWithoutRegardToCase)
{
  const XMLNode root = Parse("<Comment>c</Comment>"
                             "<scene Version='2.2'>"
                             "  <TRACKGROUP Name='a'/><other/><trackgroup name='b'/>"
                             "</scene>",
                             "Scene");
  ASSERT_FALSE(root.isEmpty()); // elements ahead of the root are passed over
  EXPECT_EQ(root.getAttribute("version"), "2.2");
  EXPECT_EQ(root.nChildNode("TrackGroup"), 2);
  // The index counts matching children only: b is the third child element but has index 1, since
  // the element named other is not counted.
  EXPECT_EQ(root.getChildNode("trackGroup", 0).getAttribute("NAME"), "a");
  EXPECT_EQ(root.getChildNode("TrackGroup", 1).getAttribute("name"), "b");
  EXPECT_TRUE(root.getChildNode("TrackGroup", 2).isEmpty());
  EXPECT_TRUE(root.getChildNode("TrackGroup", -1).isEmpty());
  // Names must match whole: neither a longer name nor, below, the shortened "nam" finds anything.
  EXPECT_TRUE(root.getChildNode("TrackGroupX").isEmpty());
  EXPECT_EQ(root.getChildNode("TrackGroup").getAttribute("nam"), "");
  // Walking a list skips other elements and ends with an empty node.
  const XMLNode second = root.getChildNode("TrackGroup").getNextSibling("TRACKGROUP");
  EXPECT_EQ(second.getAttribute("name"), "b");
  EXPECT_TRUE(second.getNextSibling("TrackGroup").isEmpty());
  EXPECT_TRUE(XMLNode().getNextSibling("TrackGroup").isEmpty());

  // Without a root name the first top-level element is the root.
  EXPECT_EQ(Parse("<a/><b/>", nullptr).getName(), "a");
}

TEST(XMLNodeTest, UpdateTextReplacesTheFirstTextAndKeepsTheRest)
{
  XMLNode root =
      Parse("<ImageInfo><SliceOrder value='-1'/><Note>old<b/>tail</Note></ImageInfo>", "ImageInfo");
  XMLNode slice = root.getChildNode("sliceorder");
  // An element with an attribute but no text reads as empty; updateText then has to create the
  // text, not replace it.
  EXPECT_EQ(slice.getText(), "");
  EXPECT_TRUE(slice.updateText("1"));
  EXPECT_EQ(slice.getText(), "1");
  EXPECT_EQ(slice.getAttribute("value"), "-1");

  XMLNode note = root.getChildNode("Note");
  // Only the text ahead of the child element is returned, not "oldtail".
  EXPECT_EQ(note.getText(), "old");
  EXPECT_TRUE(note.updateText("new"));
  EXPECT_EQ(note.getText(), "new");
  EXPECT_EQ(note.nChildNode("b"), 1);

  // The name matches the existing attribute despite its case, so the read below gives 2 and not
  // the parsed -1.
  EXPECT_TRUE(slice.setAttribute("VALUE", "2"));
  EXPECT_EQ(slice.getAttribute("value"), "2");
}

TEST(XMLNodeTest, NodesKeepTheirDocumentAlive)
{
  // The root is a temporary destroyed at the end of this statement, leaving the child as the only
  // handle on the document.
  XMLNode child = Parse("<r><a>text</a></r>", "r").getChildNode("a");
  EXPECT_EQ(child.getText(), "text");
  XMLNode added = XMLNode::createRoot("Root").addChild("Child");
  EXPECT_TRUE(added.updateText("x"));
  EXPECT_EQ(added.getText(), "x");
}

TEST(XMLNodeTest, DeclaredEntitiesAreNeverExpanded)
{
  struct Case
  {
    const char* name;
    std::string text;
  } cases[] = {
      {"internal", "<!DOCTYPE r [<!ENTITY e \"EXPANDED\">]><r><v>&e;</v></r>"},
      {"external", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r><v>&e;</v></r>"},
      {"nested", "<!DOCTYPE r [<!ENTITY a \"EXPANDED\"><!ENTITY b \"&a;&a;&a;&a;\">"
                 "<!ENTITY e \"&b;&b;&b;&b;\">]><r><v>&e;</v></r>"},
  };
  for (const auto& c : cases)
  {
    const XMLNode root = Parse(c.text, "r");
    const std::string v = root.getChildNode("v").getText();
    EXPECT_EQ(v.find("EXPANDED"), std::string::npos) << c.name;
    // Three is the length of the reference "&e;" itself, so it may stay as written or vanish. This
    // also catches the external case, whose file content would not contain the marker word. Full
    // expansion of the nested case would give 4 x 4 = 16 copies.
    EXPECT_LE(v.size(), 3u) << c.name;
  }
  // The predefined entities and character references are ordinary text.
  EXPECT_EQ(Parse("<r>&lt;&amp;&#65;&#x42;</r>", "r").getText(), "<&AB");
}

TEST(XMLNodeTest, BufferWithBomAndSingleByteTextsParse)
{
  const std::string withBom = std::string("\xEF\xBB\xBF") + "<UpdateInfo><Version>2.1</Version></UpdateInfo>";
  EXPECT_EQ(Parse(withBom, "UpdateInfo").getChildNode("Version").getText(), "2.1");
  // Bytes that are not UTF-8 pass through unchanged.
  EXPECT_EQ(Parse("<r a='M\xFCller'/>", "r").getAttribute("a"), "M\xFCller");
}

TEST(XMLNodeTest, NumbersIgnoreTheLocale)
{
  // Copied into a string because later setlocale calls may overwrite the storage behind the
  // returned pointer.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* localesWithDecimalComma[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                           "nl_NL.UTF-8"};
  bool switched = false;
  // setlocale returns null and changes nothing when a locale is not installed, so the first one
  // available wins.
  for (const char* name : localesWithDecimalComma)
    if (std::setlocale(LC_NUMERIC, name))
    {
      switched = true;
      break;
    }
  if (!switched)
    std::printf("no locale with a decimal comma is installed; checking the C locale only\n");

  const XMLNode root = Parse("<r><v> 1.5</v><i>-12</i></r>", "r");
  EXPECT_EQ(XMLNode::toDouble(root.getChildNode("v").getText()), 1.5);
  EXPECT_EQ(XMLNode::toInt(root.getChildNode("i").getText()), -12);
  EXPECT_EQ(XMLNode::toDouble("+2.5e1x"), 25.0);
  // Parsing stops at the comma even where the locale uses it as the decimal sign; there a
  // locale-aware parser would give 1.5.
  EXPECT_EQ(XMLNode::toDouble("1,5"), 1.0);
  EXPECT_EQ(XMLNode::toDouble("abc"), 0.0);
  EXPECT_EQ(XMLNode::toDouble(""), 0.0);
  EXPECT_EQ(XMLNode::toInt("7.9"), 7);
  EXPECT_EQ(XMLNode::toInt(" +3"), 3);
  EXPECT_EQ(XMLNode::toInt("x"), 0);
  // A value out of range gives 0 and is not clamped to the largest int.
  EXPECT_EQ(XMLNode::toInt("99999999999999999999"), 0);
  EXPECT_EQ(XMLNode::fromDouble(0.5), "0.500000");
  EXPECT_EQ(XMLNode::fromDouble(-1.25, 2), "-1.25");
  // Fixed notation: 301 digits before the point, then the point and six decimals.
  EXPECT_EQ(XMLNode::fromDouble(1e300).size(), 301u + 7u);

  // The locale is process-wide, so it must be put back for later tests; EXPECT failures do not
  // return early, so this line is still reached.
  std::setlocale(LC_NUMERIC, saved.c_str());
}
