#pragma once
// Every header that declares runCommand overloads, one per command; apply()
// dispatches to the overload that takes the command.

#include "plug_pellan/_mox/session/edits/composite_spectra.h"
#include "plug_pellan/_mox/session/edits/constraint_commands.h"
#include "plug_pellan/_mox/session/edits/experiment_commands.h"
#include "plug_pellan/_mox/session/edits/model_commands.h"
#include "plug_pellan/_mox/session/edits/project_commands.h"
#include "plug_pellan/_mox/session/edits/repository_commands.h"
#include "plug_pellan/_mox/session/edits/series_commands.h"
#include "plug_pellan/_mox/session/edits/svd_commands.h"
#include "plug_pellan/_mox/session/edits/window_state_commands.h"
#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs.h"
#include "plug_pellan/_mox/session/jobs/self_model_jobs.h"
#include "plug_pellan/_mox/session/jobs/varidome_jobs.h"
