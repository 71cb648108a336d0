// The option form controls as they are written into a page: the table
// sections they open and close, the check box's hidden "f" before its box,
// the field sizes, the escaping of values, the exact byte sizes, the
// numbered colour's names and label, secrets drawn empty, and pages that
// edit no profile.
#include "admin/option_controls.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_struct.h"
#include "control/init_fixture.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "reports/page_descriptor.h"
#include "server/page_buffer.h"
#include "server/server.h"

namespace {

using control_test::ControlContext;

// Each test draws controls through Drawn into a page buffer of its own and compares the HTML text
// that comes back. GoogleTest builds the fixture anew for each test, and the context member with
// it. The members are public because the lambdas in the value table reach Drawn through a plain
// OptionControlsTest reference, which a derived test class may not do with protected members.
class OptionControlsTest : public ::testing::Test {
 public:
  void SetUp() override {
    RegisterServerHooks();
    // The value controls draw only while interview names a page that edits a profile; the tests
    // that set it to "" show the other side.
    context.config().interview = "editoptions";
    context.config().show_docs_links_in_stats = 0;
  }
  // What draw writes into the page.
  template <class Draw>
  std::string Drawn(Draw draw) {
    ThreadStruct &ts = context.ts();
    GlobalsStruct &g = context.globals();
    // The buffer is installed as the page's output before draw runs. The checks in this function
    // are EXPECT, so a failed one still reaches the cleanup below.
    PageBuffer *buffer = new PageBuffer(ts, 100);
    g.pageBuffer = buffer;
    draw(ts);
    EXPECT_FALSE(ts.errorOccurred) << ErrorStreamText(ts);
    // The text is copied out before the buffer goes, and the global pointer is cleared before the
    // delete so that it never points at freed memory.
    std::string text = buffer->GetString();
    g.pageBuffer = nullptr;
    delete buffer;
    return text;
  }
  ControlContext context;
};

// From the expected texts, sections 1 and 4 stand outside a table, while 0, 5 and 6 share an open
// one. Hence 5 to 0 writes nothing, 6 to 4 only closes, and 1 to 5 opens a table and adds the
// colour header. Section 7 has a table of another kind, so 7 to 0 closes it and opens a new one.
TEST_F(OptionControlsTest, SectionsOpenCloseOrAddAHeaderRow) {
  struct Step {
    long from, to;
    const char *written;
    long after;
  } steps[] = {
      {7, 0, "</table>\n<table border=0>\n", 0},
      {0, 0, "", 0},
      {0, 5,
       "<tr><td></td><td align=left><b>Red</b></td><td align=left><b>Green</b></td><td "
       "align=left><b>Blue</b></td><td></td></tr>\n",
       5},
      {5, 0, "", 5},
      {5, 6,
       "<tr><td></td><td align=left><b>X</b></td><td align=left><b>Y</b></td><td "
       "align=left><b>Z</b></td><td></td></tr>\n",
       6},
      {6, 4, "</table>\n", 4},
      {4, 0, "<table border=0>\n", 0},
      {1, 5,
       "<table border=0>\n<tr><td></td><td align=left><b>Red</b></td><td align=left><b>Green</b></td><td "
       "align=left><b>Blue</b></td><td></td></tr>\n",
       5},
      {7, 1, "</table>\n", 1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(std::to_string(step.from) + " to " + std::to_string(step.to));
    // The starting section is set by hand, so no row depends on the one before it.
    context.globals().annotationSection = step.from;
    EXPECT_EQ(Drawn([&](ThreadStruct &ts) { OpenAnnotationSection_E(ts, step.to); }), step.written);
    EXPECT_EQ(context.globals().annotationSection, step.after);
  }
}

// A browser sends nothing for a cleared box, so the hidden "f" is then the only value to arrive.
// For a ticked box both are sent in document order, "f" and then "t", so the order in the page
// decides which value comes last.
TEST_F(OptionControlsTest, CheckBoxSendsItsHiddenFalseBeforeTheBox) {
  PageDescriptor page(context.ts());
  std::string on = Drawn([&](ThreadStruct &ts) { AddCheckboxAnnotation_E(ts, page, true, "pvmat", true); });
  const size_t hidden = on.find("<input name=\"pvmat\" type=\"hidden\" value=\"f\">");
  const size_t box = on.find("<input name=\"pvmat\" type=\"checkbox\" checked  value=\"t\">");
  // Both finds must succeed before the positions are compared: npos is the largest size_t, so a
  // missing box would otherwise pass as standing after the hidden field.
  ASSERT_NE(hidden, std::string::npos) << on;
  ASSERT_NE(box, std::string::npos) << on;
  EXPECT_LT(hidden, box);
  std::string off = Drawn([&](ThreadStruct &ts) { AddCheckboxAnnotation_E(ts, page, true, "pvmat", false); });
  // The two spaces are where "checked" would stand, so this text matches only a cleared box.
  EXPECT_NE(off.find("type=\"checkbox\"  value=\"t\">"), std::string::npos) << off;
  // A page that edits no profile still draws the box.
  context.config().interview = "";
  // Unlike the value controls, the check box does not depend on interview.
  EXPECT_NE(Drawn([&](ThreadStruct &ts) { AddCheckboxAnnotation_E(ts, page, true, "pvmat", true); }), "");
}

TEST_F(OptionControlsTest, ValueControlsShowTheStoredValueExactly) {
  PageDescriptor page(context.ts());
  struct Case {
    const char *name;
    // A lambda without captures converts to this plain function pointer, which is why the fixture
    // and the page come in as arguments.
    std::string (*draw)(OptionControlsTest &, const PageDescriptor &);
    const char *part;
  } cases[] = {
      {"quotes, markup and percent escaped for HTML, nothing decoded",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         return t.Drawn([&](ThreadStruct &ts) {
           // With the largest 32-bit int as the maximum length, the field gets size 60 and no
           // maxlength. "%41" must not turn into "A".
           AddStringAnnotation_E(ts, p, "ph", "a \"b\" <i> & %41 #c", 2147483647, false, false);
         });
       },
       "<input name=ph size=60 type=text value=\"a &quot;b&quot; &lt;i&gt; &amp; %41 #c\">\n"},
      {"a short maximum length",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         // A limit of 59 becomes both the size and the maxlength.
         return t.Drawn([&](ThreadStruct &ts) { AddStringAnnotation_E(ts, p, "cn", "x", 59, false, false); });
       },
       "<input name=cn size=59 maxlength=59 type=text value=\"x\">"},
      {"a secret drawn empty",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         return t.Drawn([&](ThreadStruct &ts) {
           AddStringAnnotation_E(ts, p, "cvsp", "hidden", 2147483647, false, false);
         });
       },
       "<input name=cvsp size=60 type=password value=\"\">"},
      {"1536 bytes",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         // 1536 is one and a half times 1024, so it is written in bytes to stay exact; 3 * 1048576
         // below divides evenly and becomes "3 Meg".
         return t.Drawn([&](ThreadStruct &ts) { AddBytesAnnotation_E(ts, p, "dwbs", 1536); });
       },
       "<input name=dwbs type=text value=\"1536 bytes\">"},
      {"one byte",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         return t.Drawn([&](ThreadStruct &ts) { AddBytesAnnotation_E(ts, p, "dwbs", 1); });
       },
       "value=\"1 byte\">"},
      {"a whole number of megabytes",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         return t.Drawn([&](ThreadStruct &ts) { AddBytesAnnotation_E(ts, p, "dwbs", 3 * 1048576.0); });
       },
       "value=\"3 Meg\">"},
      {"permissions 644",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         // The literal is octal (420 in decimal), and the field must show the octal digits.
         return t.Drawn([&](ThreadStruct &ts) { AddPermissionsAnnotation_E(ts, p, "dp", 0644); });
       },
       "name=\"dp\" type=\"text\" value=\"644\" />"},
      {"permissions 1777",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         return t.Drawn([&](ThreadStruct &ts) { AddPermissionsAnnotation_E(ts, p, "dp", 01777); });
       },
       "value=\"1777\" />"},
      {"a number",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         return t.Drawn([&](ThreadStruct &ts) { AddLongAnnotation_E(ts, p, "dlgh", -12); });
       },
       "<input name=\"dlgh\" type=\"text\" value=\"-12\"></td></tr>\n"},
      {"slice 3 of the pie chart colours",
       [](OptionControlsTest &t, const PageDescriptor &p) {
         // The 3 after the name is the slice and goes into each field name; 1, 2 and 255 are the
         // parts, giving pcsc-3_1_of_3 the value 1.
         return t.Drawn([&](ThreadStruct &ts) { AddColorTripleAnnotation_E(ts, p, "pcsc", 3, 1, 2, 255); });
       },
       "<td align=\"left\"><input name=\"pcsc-3_1_of_3\" type=\"text\" size=\"3\" value=\"1\"></td>"
       "<td align=\"left\"><input name=\"pcsc-3_2_of_3\" type=\"text\" size=\"3\" value=\"2\"></td>"
       "<td align=\"left\"><input name=\"pcsc-3_3_of_3\" type=\"text\" size=\"3\" "
       "value=\"255\"></td></tr>\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.draw(*this, page);
    EXPECT_NE(text.find(c.part), std::string::npos) << text;
    // This catches a hidden input as well as the secret's own value, which is the word "hidden"
    // followed by the closing quote.
    EXPECT_EQ(text.find("hidden\""), std::string::npos) << text;
  }
}

TEST_F(OptionControlsTest, NumberedColourLabelNamesItsSlice) {
  PageDescriptor page(context.ts());
  std::string text =
      Drawn([&](ThreadStruct &ts) { AddColorTripleAnnotation_E(ts, page, "pcsc", 3, 1, 2, 3); });
  // The label's placeholder must be replaced by the slice number in either spelling.
  EXPECT_EQ(text.find("(number)"), std::string::npos) << text;
  EXPECT_EQ(text.find("(NUMBER)"), std::string::npos) << text;
  EXPECT_NE(text.find("3"), std::string::npos) << text;
}

TEST_F(OptionControlsTest, PagesThatEditNoProfileDrawNoValueControls) {
  context.config().interview = "";
  PageDescriptor page(context.ts());
  // All the calls write into one buffer, so a single stray character from one of them fails the
  // test.
  EXPECT_EQ(Drawn([&](ThreadStruct &ts) {
              AddStringAnnotation_E(ts, page, "ph", "x", 2147483647, false, false);
              AddLongAnnotation_E(ts, page, "dlgh", 1);
              AddBytesAnnotation_E(ts, page, "dwbs", 1);
              AddPermissionsAnnotation_E(ts, page, "dp", 0644);
              AddColorTripleAnnotation_E(ts, page, "dlgbc", 0, 1, 2, 3);
            }),
            "");
}

}  // namespace
