/*
 * Hands out mutable references into the session's in-place edit state: the member functions take
 * the field from a given session, and the free functions do the same for the one theSession()
 * returns.
 */
#include "plug_pellan/_mox/ui/frame/in_place_edits.h"

#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace mox::session {

xcore::document::ProjectDocument& InPlaceEditBinding::document(ProjectSession& session)
{
    return session.inPlaceEdits().document;
}

fitting::AnalyticFitParams& InPlaceEditBinding::analyticTable(ProjectSession& session, int repo)
{
    // Nonzero values of repo all pick entry 1, so 1 and -1 give the same table and the index stays
    // 0 or 1.
    return session.inPlaceEdits().analyticParams[repo != 0 ? 1 : 0];
}

fitting::ConstraintUIData& InPlaceEditBinding::constraints(ProjectSession& session)
{
    return session.inPlaceEdits().constraints;
}

}  // namespace mox::session

xcore::document::ProjectDocument& documentForInPlaceEdits()
{
    return mox::session::InPlaceEditBinding::document(theSession());
}

fitting::AnalyticFitParams& analyticTableForInPlaceEdits(int repo)
{
    return mox::session::InPlaceEditBinding::analyticTable(theSession(), repo);
}

fitting::ConstraintUIData& pathConstraintsForInPlaceEdits()
{
    return mox::session::InPlaceEditBinding::constraints(theSession());
}
