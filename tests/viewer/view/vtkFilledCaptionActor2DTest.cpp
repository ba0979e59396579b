/*
 * Checks the caption actor's settings without rendering anything: its defaults, clamping, change
 * tracking, copying, printed output and creation through VTK's object factory. Most tests build an
 * actor with vtkNew, set values and read them back. The last test instead registers a small
 * factory that substitutes a tagged subclass, and must unregister it again because VTK keeps
 * factories in a list shared by the whole process.
 */
#include "vtkFilledCaptionActor2D.h"

#include <gtest/gtest.h>

#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkTextProperty.h>
#include <vtkVersion.h>

#include <sstream>

namespace
{

// Adds nothing but its own class name, which vtkTypeMacro makes GetClassName return. That name
// tells the factory test which class was created.
class TaggedCaption : public vtkFilledCaptionActor2D
{
public:
  vtkTypeMacro(TaggedCaption, vtkFilledCaptionActor2D);
  static TaggedCaption* New()
  {
    // Constructs directly instead of asking the object factory. A VTK object made with plain new
    // needs InitializeObjectBase to complete its setup, as VTK's own New macros do.
    auto* c = new TaggedCaption;
    c->InitializeObjectBase();
    return c;
  }
};

class CaptionFactory : public vtkObjectFactory
{
public:
  static CaptionFactory* New()
  {
    auto* f = new CaptionFactory;
    f->InitializeObjectBase();
    return f;
  }
  // VTK compares this with its own version when the factory is registered, so it has to be the
  // version the test was built against.
  const char* GetVTKSourceVersion() override { return VTK_SOURCE_VERSION; }
  const char* GetDescription() override { return "test caption factory"; }

protected:
  CaptionFactory()
  {
    // The override is keyed by class name: a request for the first name is answered with the
    // second. The 1 enables it at once, and the lambda captures nothing so that it can convert to
    // the plain function pointer VTK expects.
    this->RegisterOverride("vtkFilledCaptionActor2D", "TaggedCaption", "tagged caption", 1,
                           []() -> vtkObject* { return TaggedCaption::New(); });
  }
};

} // namespace

TEST(vtkFilledCaptionActor2D, DefaultsAreABorderedCaptionBesideItsPoint)
{
  vtkNew<vtkFilledCaptionActor2D> caption;
  EXPECT_EQ(caption->GetCaption(), nullptr);
  EXPECT_EQ(caption->GetBorder(), 1);
  EXPECT_EQ(caption->GetLeader(), 1);
  EXPECT_EQ(caption->GetThreeDimensionalLeader(), 1);
  EXPECT_EQ(caption->GetLeaderGlyphSize(), 0.025);
  EXPECT_EQ(caption->GetMaximumLeaderGlyphSize(), 20);
  EXPECT_EQ(caption->GetPadding(), 3);
  EXPECT_EQ(caption->GetLeaderGlyph(), nullptr);

  vtkCoordinate* attach = caption->GetAttachmentPointCoordinate();
  EXPECT_EQ(attach->GetCoordinateSystem(), VTK_WORLD);
  EXPECT_EQ(caption->GetAttachmentPoint()[0], 0);
  vtkCoordinate* position = caption->GetPositionCoordinate();
  EXPECT_EQ(position->GetCoordinateSystem(), VTK_DISPLAY);
  // The position is an offset in pixels from the attachment point. If that point falls on display
  // pixel (100, 100), the box starts at (110, 110).
  EXPECT_EQ(position->GetReferenceCoordinate(), attach);
  EXPECT_EQ(position->GetValue()[0], 10);
  EXPECT_EQ(position->GetValue()[1], 10);
  // Width and height are fractions of the viewport, so a 200 by 200 window gives a box of 50 by 20
  // pixels.
  EXPECT_DOUBLE_EQ(caption->GetWidth(), 0.25);
  EXPECT_DOUBLE_EQ(caption->GetHeight(), 0.1);

  vtkTextProperty* text = caption->GetCaptionTextProperty();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->GetBold());
  EXPECT_TRUE(text->GetItalic());
  EXPECT_FALSE(text->GetShadow());
  EXPECT_STREQ(text->GetFontFamilyAsString(), "Arial");
  EXPECT_EQ(text->GetJustification(), VTK_TEXT_LEFT);
  EXPECT_EQ(text->GetVerticalJustification(), VTK_TEXT_CENTERED);
}

TEST(vtkFilledCaptionActor2D, RangedSettingsAreClamped)
{
  vtkNew<vtkFilledCaptionActor2D> c;
  // Values outside the range move to the nearest limit instead of being rejected: 80 becomes 50
  // and -4 becomes 0.
  c->SetPadding(80);
  EXPECT_EQ(c->GetPadding(), 50);
  c->SetPadding(-4);
  EXPECT_EQ(c->GetPadding(), 0);
  c->SetLeaderGlyphSize(0.5);
  EXPECT_EQ(c->GetLeaderGlyphSize(), 0.1);
  c->SetLeaderGlyphSize(-1);
  EXPECT_EQ(c->GetLeaderGlyphSize(), 0.0);
  // The lower limit here is 1, not 0, so a maximum size of zero cannot be set.
  c->SetMaximumLeaderGlyphSize(0);
  EXPECT_EQ(c->GetMaximumLeaderGlyphSize(), 1);
  c->SetMaximumLeaderGlyphSize(5000);
  EXPECT_EQ(c->GetMaximumLeaderGlyphSize(), 1000);
  EXPECT_EQ(c->GetPaddingMinValue(), 0);
  EXPECT_EQ(c->GetPaddingMaxValue(), 50);
  EXPECT_EQ(c->GetLeaderGlyphSizeMaxValue(), 0.1);
  EXPECT_EQ(c->GetMaximumLeaderGlyphSizeMinValue(), 1);
  EXPECT_EQ(c->GetMaximumLeaderGlyphSizeMaxValue(), 1000);

  c->BorderOff();
  c->LeaderOff();
  c->ThreeDimensionalLeaderOff();
  // Each flag is 0 or 1 here, so the sum is 0 only if all three are off.
  EXPECT_EQ(c->GetBorder() + c->GetLeader() + c->GetThreeDimensionalLeader(), 0);
  c->BorderOn();
  EXPECT_EQ(c->GetBorder(), 1);
}

TEST(vtkFilledCaptionActor2D, CaptionIsCopiedAndMarksChangesOnly)
{
  vtkNew<vtkFilledCaptionActor2D> c;
  std::string text = "Track 1";
  c->SetCaption(text.c_str());
  // Changing the caller's buffer afterwards must not alter the caption.
  text[0] = 'X';
  EXPECT_STREQ(c->GetCaption(), "Track 1") << "an own copy";

  vtkMTimeType before = c->GetMTime();
  // The literal lies at another address than the stored copy, so an unchanged modification time
  // shows that the text is compared, not the pointer. Setting an equal value must not mark the
  // actor as modified.
  c->SetCaption("Track 1");
  EXPECT_EQ(c->GetMTime(), before);
  c->SetPadding(c->GetPadding());
  EXPECT_EQ(c->GetMTime(), before);
  c->SetCaption("Track 2");
  EXPECT_GT(c->GetMTime(), before);
  c->SetCaption(nullptr);
  EXPECT_EQ(c->GetCaption(), nullptr);
}

TEST(vtkFilledCaptionActor2D, ShallowCopySharesTheTextProperty)
{
  vtkNew<vtkFilledCaptionActor2D> source;
  vtkNew<vtkPolyData> glyph;
  // The settings given here differ from the defaults, so a value that ShallowCopy left out would
  // show up in the copy.
  source->SetCaption("ROI 3");
  source->SetAttachmentPoint(1, 2, 3);
  source->BorderOff();
  source->LeaderOff();
  source->ThreeDimensionalLeaderOff();
  source->SetLeaderGlyph(glyph);
  source->SetLeaderGlyphSize(0.05);
  source->SetMaximumLeaderGlyphSize(40);
  source->SetPadding(9);
  source->SetPosition(30, 40);

  vtkNew<vtkFilledCaptionActor2D> copy;
  copy->ShallowCopy(source);
  EXPECT_STREQ(copy->GetCaption(), "ROI 3");
  // Equal text at different addresses: each actor holds its own string.
  EXPECT_NE(copy->GetCaption(), source->GetCaption());
  EXPECT_EQ(copy->GetAttachmentPoint()[2], 3);
  EXPECT_EQ(copy->GetBorder(), 0);
  EXPECT_EQ(copy->GetLeader(), 0);
  EXPECT_EQ(copy->GetThreeDimensionalLeader(), 0);
  EXPECT_EQ(copy->GetLeaderGlyph(), glyph.GetPointer());
  EXPECT_EQ(copy->GetLeaderGlyphSize(), 0.05);
  EXPECT_EQ(copy->GetMaximumLeaderGlyphSize(), 40);
  EXPECT_EQ(copy->GetPadding(), 9);
  // The same object, not an equal one, so a change of text style through one actor also applies to
  // the other.
  EXPECT_EQ(copy->GetCaptionTextProperty(), source->GetCaptionTextProperty());
  EXPECT_EQ(copy->GetPosition()[0], 30) << "the 2-D actor's own settings come along";
  // One reference from the vtkNew above and one from each of the two actors make 3.
  EXPECT_EQ(glyph->GetReferenceCount(), 3) << "both actors hold the glyph";
}

TEST(vtkFilledCaptionActor2D, PrintSelfListsTheCaptionSettings)
{
  vtkNew<vtkFilledCaptionActor2D> c;
  c->SetCaption("Disk 2");
  c->SetPadding(7);
  c->LeaderOff();
  std::ostringstream os;
  c->Print(os);
  std::string out = os.str();
  // Most entries end in a newline so that the whole value has to match: "Padding: 7" alone would
  // also be found in "Padding: 70".
  for (const char* line :
       {"Caption Text Property:\n", "Caption: Disk 2\n", "Leader: Off\n", "Three Dimensional Leader: On\n",
        "Leader Glyph Size: 0.025\n", "MaximumLeader Glyph Size: 20\n", "Leader Glyph: (none)\n",
        "Padding: 7\n", "Border: On\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_NE(out.find("vtkFilledCaptionActor2D"), std::string::npos);

  vtkNew<vtkPolyData> glyph;
  c->SetCaption(nullptr);
  // Caption and text property may both be null, and printing then has to write (none) instead of
  // following the pointer.
  c->SetCaptionTextProperty(nullptr);
  c->SetLeaderGlyph(glyph);
  std::ostringstream none;
  c->Print(none);
  out = none.str();
  EXPECT_NE(out.find("Caption Text Property: (none)\n"), std::string::npos);
  EXPECT_NE(out.find("Caption: (none)\n"), std::string::npos);
  std::ostringstream address;
  // Streams the same pointer to get the expected text, since the way an address is written depends
  // on the platform.
  address << "Leader Glyph: (" << glyph.GetPointer() << ")\n";
  EXPECT_NE(out.find(address.str()), std::string::npos);
}

TEST(vtkFilledCaptionActor2D, NewAsksTheObjectFactoryFirst)
{
  vtkNew<CaptionFactory> factory;
  // From here on New returns the subclass anywhere in the process. The checks before
  // UnRegisterFactory are EXPECTs, so a failure does not end the test with the factory still
  // registered.
  vtkObjectFactory::RegisterFactory(factory);
  vtkFilledCaptionActor2D* c = vtkFilledCaptionActor2D::New();
  EXPECT_STREQ(c->GetClassName(), "TaggedCaption");
  // New returns a plain pointer with one reference, which the caller has to release. That is done
  // before c is reused for the second object.
  c->Delete();
  vtkObjectFactory::UnRegisterFactory(factory);
  // With the factory gone, New falls back to the class itself.
  c = vtkFilledCaptionActor2D::New();
  EXPECT_STREQ(c->GetClassName(), "vtkFilledCaptionActor2D");
  c->Delete();
}
