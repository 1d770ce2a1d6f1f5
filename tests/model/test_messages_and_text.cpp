#include "messages.h"
#include "text_encoding.h"

#include <gtest/gtest.h>

TEST(Messages, LanguageChoosesTextAndCaption)
{
    EXPECT_EQ(bilingual_message("cn", "选择IC型号", "First select IC TYPE"),
              (message{"选择IC型号", "提示"}));
    EXPECT_EQ(bilingual_message("en", "选择IC型号", "First select IC TYPE"),
              (message{"First select IC TYPE", "warn"}));
    // Any language other than "cn" reads English.
    EXPECT_EQ(bilingual_message("de", "a", "b").caption, "warn");
}

TEST(Messages, NumberedFailures)
{
    struct Case {
        failure_point point;
        const char* cn;
        const char* en;
    };
    const Case cases[] = {
        {failure_point::main_view_paint, "界面内存溢出", "mailto1:help@x.org"},
        {failure_point::panel_mouse_press, "页面转换失败", "mailto2:help@x.org"},
        {failure_point::new_canvas_from_bitmap, "新建异常", "mailto3:help@x.org"},
        {failure_point::new_canvas_or_rebuild, "新建异常4", "mailto4:help@x.org"},
        {failure_point::show_frame, "阅览内存越界", "mailto5:help@x.org"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_message("cn", c.point, "help@x.org"), (message{c.cn, "提示"}));
        EXPECT_EQ(failure_message("en", c.point, "help@x.org"), (message{c.en, "warn"}));
    }
}

TEST(TextEncoding, GbkRoundTripAndDamagedBytes)
{
    const std::string utf8 = "控制器 C1-P2 花样";
    const std::string gbk = utf8_to_ansi(utf8);
    EXPECT_EQ(gbk.substr(0, 2), "\xBF\xD8"); // 控 in GBK
    EXPECT_EQ(ansi_to_utf8(gbk), utf8);

    // A lone lead byte at the end and an invalid pair are replaced, not dropped.
    EXPECT_EQ(ansi_to_utf8("ab\xBF"), "ab\xEF\xBF\xBD");
    EXPECT_EQ(ansi_to_utf8("\xFF" "x"), "\xEF\xBF\xBD" "x");
    // Characters outside GBK and broken UTF-8 become '?'.
    EXPECT_EQ(utf8_to_ansi("a\xF0\x9F\x98\x80" "b"), "a?b");
    EXPECT_EQ(utf8_to_ansi("a\xC3"), "a?");
    EXPECT_THROW(ansi_to_utf8("x", "NO-SUCH-CODE-PAGE"), std::runtime_error);
}

// A malformed UTF-8 sequence becomes one '?' and costs only its own bytes.
// Swallowing the bytes after it once turned "x\xE4AB" into "x?" and let a
// shader lose the line end after a damaged comment, commenting out the next
// line of code.
TEST(TextEncoding, MalformedUtf8CostsOnlyItsOwnBytes)
{
    struct Case {
        const char* why;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"lead byte before ASCII", "x\xE4" "AB", "x?AB"},
        {"cut three-byte sequence", "x\xE4\xB8" "AB", "x?AB"},
        {"damaged comment at a line end", "// \xE4\xB8\n" "gl_Position = p;", "// ?\ngl_Position = p;"},
        {"CR LF after a damaged character", "\xE4\xB8\xAD\xE4\r\n\xE6\x96\x87", "\xD6\xD0?\r\n\xCE\xC4"},
        {"stray continuation byte", "a\x80" "b", "a?b"},
        {"overlong form: invalid lead, then a stray byte", "a\xC0\xAF" "b", "a??b"},
        {"surrogate", "a\xED\xA0\x80" "b", "a???b"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80" "b", "a????b"},
        {"cut four-byte sequence", "a\xF0\x9F\x98" "b", "a?b"},
        {"cut at the end", "a\xF0\x9F", "a?"},
        {"well formed but not in GBK", "a\xF0\x9F\x98\x80" "b", "a?b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_to_ansi(c.in), c.out) << c.why;
}
