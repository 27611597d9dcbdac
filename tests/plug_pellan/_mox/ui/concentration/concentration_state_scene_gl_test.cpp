// The concentration dialogs leave the GL state as they found it: the blending,
// smoothing, widths and hint of their points and bars are their own, so what
// draws after the dialog looks the same whether it was open or not.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"
#include "plug_pellan/_mox/ui/concentration/dlg_ampvconc.h"
#include "plug_pellan/_mox/ui/concentration/dlg_ratevconc.h"
#include "plug_pellan/_mox/ui/support/gl_draw_state.h"

namespace {

// A series fit of three points with amplitudes a1, a0 and the rate b1.
fitting::FitResults concSeriesFit()
{
    fitting::FitResults series;
    for (int i = 0; i < 3; ++i) {
        fitting::FitResults point;
        for (const char* name : {"a1", "b1", "a0"}) {
            fitting::FitResults::ParameterResult p;
            p.name = name;
            p.value = 1.0 + i;
            p.error = 0.1;
            p.kind = kinetics::ParameterKind::RateConstant;
            point.parameters.push_back(p);
        }
        series.batchResults.push_back(point);
        series.batchValues.push_back(1.0 + 2.0 * i);
    }
    return series;
}

using ConcentrationGlState = moxtest::GlDrawStateTest;

TEST_F(ConcentrationGlState, DrawingEitherDialogRestoresEnablesWidthsAndBlendFunction)
{
    documentForInPlaceEdits().results.lastFit = concSeriesFit();
    for (ConcentrationDialog* dialog : {&amplitudeVsConcDialog(), &rateVsConcDialog()}) {
        dialog->open();
        takeQueue();
        ASSERT_FALSE(dialog->plot().points.empty());
        // Both a plain state and a caller's own blending must come back unchanged.
        for (bool callerBlends : {false, true}) {
            SCOPED_TRACE(callerBlends ? "caller blends" : "plain state");
            moxtest::setCallerGlDrawState(callerBlends);
            const moxtest::GlDrawState before = moxtest::readGlDrawState();
            dialog->draw();
            moxtest::expectSameGlDrawState(before, moxtest::readGlDrawState());
        }
        gltest::resetState();
    }
}

}  // namespace
