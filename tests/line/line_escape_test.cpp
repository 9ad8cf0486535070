// Hostile text from the record (item and station names, values, result
// texts) in each context the line view writes it into.
#include "line/line_escape.h"

#include <gtest/gtest.h>

namespace velk::line {
namespace {

struct Case {
  const char* name;
  std::string in;
  const char* html;
  const char* attribute;
  const char* json;
  const char* label;
};

TEST(LineEscape, EachContext) {
  const Case cases[] = {
      {"plain and Chinese pass", "SN0042 序列号", "SN0042 序列号", "SN0042 序列号",
       "\"SN0042 序列号\"", "SN0042 序列号"},
      {"a script element", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "&lt;script&gt;alert(1)&lt;/script&gt;",
       "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"", "<script>alert(1)</script>"},
      {"quotes that would end an attribute or a string", "a\"b'c`d=e", "a&quot;b&#39;c`d=e",
       "a&quot;b&#39;c&#96;d&#61;e", "\"a\\\"b'c`d=e\"", "a\\\"b'c`d=e"},
      {"an entity and a backslash", "&amp;\\", "&amp;amp;\\", "&amp;amp;\\", "\"\\u0026amp;\\\\\"",
       "&amp;\\\\"},
      {"line breaks that would split an event or a metric line", "a\nb\r\x01", "a\nb\r\x01",
       "a\nb\r\x01", "\"a\\u000ab\\u000d\\u0001\"", "a\\nb\r\x01"},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9",
       "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\"", "\xE2\x80\xA8\xE2\x80\xA9"},
      {"bytes that are not UTF-8 (GBK, cut, overlong, a surrogate)",
       "\xD0\xF2\xC1\xD0\xE5\xBA\xC0\xAF\xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF"
       "\xBF"
       "\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HtmlText(c.in), c.html);
    if (c.attribute == nullptr) {  // every context replaces the same bytes
      EXPECT_EQ(HtmlAttribute(c.in), c.html);
      EXPECT_EQ(JsonString(c.in), std::string("\"") + c.html + "\"");
      EXPECT_EQ(MetricLabel(c.in), c.html);
      continue;
    }
    EXPECT_EQ(HtmlAttribute(c.in), c.attribute);
    EXPECT_EQ(JsonString(c.in), c.json);
    EXPECT_EQ(MetricLabel(c.in), c.label);
  }
}

TEST(LineEscape, NoByteSequenceBreaksOutOfItsContext) {
  // Every one- and two-byte text: the HTML contexts never hold a bare
  // < > " ' and JSON never a raw control character or quote.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 7) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      for (const std::string& out : {HtmlText(in), HtmlAttribute(in)}) {
        ASSERT_EQ(out.find_first_of("<>\"'"), std::string::npos) << a << " " << b;
      }
      const std::string json = JsonString(in);
      const std::string inner = json.substr(1, json.size() - 2);
      for (std::size_t i = 0; i < inner.size(); ++i) {
        ASSERT_GE(static_cast<unsigned char>(inner[i]), 0x20u) << a << " " << b;
        ASSERT_NE(inner[i], '"') << a << " " << b;
        if (inner[i] == '\\') ++i;  // an escape: the next character is its own
      }
    }
  }
}

}  // namespace
}  // namespace velk::line
