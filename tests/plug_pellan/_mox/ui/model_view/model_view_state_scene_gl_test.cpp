// The network view leaves the GL state as it found it: blending, smoothing,
// line width and point size are its own, so whatever draws after it (the
// Varidome points) looks the same whether the network was drawn or not.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "plug_pellan/_mox/ui/support/gl_draw_state.h"

namespace {

using ModelViewGlState = moxtest::GlDrawStateTest;

TEST_F(ModelViewGlState, DrawingTheNetworkRestoresEnablesWidthsAndBlendFunction)
{
    // Linked rates draw the group dot with its large points, icons draw textured.
    documentForInPlaceEdits().model = kinetics::simtest::makeModel("A + L = B\nB = C\n", {}, {});
    documentForInPlaceEdits().model.metadata.modelFitIcons = true;
    theSession().documentReplaced();
    viewModelFSCreate();
    takeQueue();
    ZUIModelView* view = findModelView();
    ASSERT_NE(view, nullptr);
    view->w = 800.f;
    view->h = 600.f;

    // Both a plain state and a caller's own blending must come back unchanged.
    for (bool callerBlends : {false, true}) {
        SCOPED_TRACE(callerBlends ? "caller blends" : "plain state");
        moxtest::setCallerGlDrawState(callerBlends);
        const moxtest::GlDrawState before = moxtest::readGlDrawState();
        view->render();
        moxtest::expectSameGlDrawState(before, moxtest::readGlDrawState());
    }
}

}  // namespace
