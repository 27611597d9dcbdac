#pragma once
// The value editors' binding: the addresses of the fields a value editor
// writes in place (the widget keeps a pointer to its value). Every writer of
// the session's state outside a command goes through here; after the write
// the editor marks unsaved changes or sends the edit on as a command. Main
// thread only.

#include "fitting/analytic/analytic_fit_params.h"
#include "fitting/constraints/constraint_ui_data.h"
#include "project/document/project_document.h"

namespace mox::session {

class ProjectSession;

class InPlaceEditBinding {
public:
    static xcore::document::ProjectDocument& document(ProjectSession& session);
    static fitting::AnalyticFitParams& analyticTable(ProjectSession& session, int repo);
    static fitting::ConstraintUIData& constraints(ProjectSession& session);
};

}  // namespace mox::session

// The open session's fields, for the value editors bound to them.
xcore::document::ProjectDocument& documentForInPlaceEdits();
// The analytic fit's start values of the experiment copy (0) or the repository's (1).
fitting::AnalyticFitParams& analyticTableForInPlaceEdits(int repo);
// The user paths whose target products the path editors hold.
fitting::ConstraintUIData& pathConstraintsForInPlaceEdits();
