// A motion press that makes no frames has a reason, given exactly when the
// press really makes none.
#include "motion_refusal.h"

#include "colour_motion.h"
#include "frame_store.h"

#include <gtest/gtest.h>

namespace {

project_document canvas_document(int h, int w)
{
    project_document doc;
    doc.lg = "en";
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    timeline_refresh(doc);
    return doc;
}

} // namespace

TEST(MotionRefusal, GivenExactlyWhenThePressMakesNoFrames)
{
    const std::vector<t_color> colours = {{255, 0, 0, 0}, {0, 255, 0, 0}};
    struct press {
        int h, w;
        bool colours;
        int action, kind, beats;
        const char* reason; // part of the English reason; nullptr when frames are made
    };
    std::vector<press> presses;
    for (int action = 1; action <= 4; ++action)
        for (int kind : {0, 1}) {
            presses.push_back({3, 4, true, action, kind, 5, kind == 1 && action != 1 ? "only Ctrl+A" : nullptr});
            presses.push_back({3, 4, false, action, kind, 5, "colour list is empty"});
        }
    presses.push_back({0, 0, true, 1, 0, 5, "no canvas"});
    presses.push_back({3, 4, true, 2, 0, 0, "beats is 0"});
    for (const press& p : presses) {
        SCOPED_TRACE(testing::Message() << p.h << "x" << p.w << " colours " << p.colours << " action " << p.action
                                        << " kind " << p.kind << " beats " << p.beats);
        project_document doc = canvas_document(p.h, p.w);
        colour_editor_state s;
        if (p.colours)
            s.Tcolortlist = colours;
        fit_running_canvas(s, doc.p_canvas);
        const std::optional<message> reason = motion_refusal(s, doc, p.action, p.kind, p.beats);

        tool_state tools;
        recording_message_sink messages;
        const auto made = run_action(p.action, p.kind, s, doc, tools, p.beats, messages);
        const bool frames = made && made->frames_written > 0;
        EXPECT_EQ(frames, !reason.has_value());
        if (p.reason) {
            ASSERT_TRUE(reason);
            EXPECT_NE(reason->text.find(p.reason), std::string::npos) << reason->text;
        }
    }
}

TEST(MotionRefusal, ChineseUnderItsCaption)
{
    project_document doc = canvas_document(2, 2);
    doc.lg = "cn";
    const auto m = motion_refusal(colour_editor_state{}, doc, 1, 0, 5);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->caption, "提示");
    EXPECT_NE(m->text.find("颜色列表是空的"), std::string::npos);
}
