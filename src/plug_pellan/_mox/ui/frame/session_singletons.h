#pragma once
// The objects through which the user interface reaches the open project: the
// session that owns and controls it, its document and its view options. Main
// thread only.

#include <cstdint>
#include <functional>

#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/ui/frame/in_place_edits.h"
#include "project/document/project_document.h"
#include "project/document/view_options.h"

// The session's document, read only: commands change it through apply().
const xcore::document::ProjectDocument& theDocument();
// The plug-in context's session, owner of the document, created on first use with its five
// completion callbacks (each only queues its message) and its program
// options mirrored from the program's options.
mox::session::ProjectSession& theSession();
const xcore::ViewOptions& theViewOptions();
// Copies the view options, lets `edit` change the copy and applies it (SetViewOptions).
void changeViewOptions(const std::function<void(xcore::ViewOptions&)>& edit);
// Deletes the session when there is one; the next use creates a fresh one.
void shutdownSession();
// The session when there is one, else null; never creates one.
mox::session::ProjectSession* existingSession();
// Which session of the plug-in context exists: 1 for the first created, then counting up;
// 0 while there is none. Tells a session from one made later at the same address.
std::uint64_t sessionSerial();
// True while the session holds a simulation job.
bool simulationBusy();
// True while experiments wait for an automatic simulation ("Mox_threadPool"
// on, the calculation not paused); false without a session.
bool simulationPending();

// ---- The program options the session mirrors
// AppConfig::instance().mox is the one persistent copy; the session's
// programOptions mirrors findCyclesInReactions, lastMecLoaded and modelPath.
// These keep the two equal.

// Copies the persistent options into the session's mirror.
void loadProgramOptionsIntoSession();
// After a change of AppConfig::instance().mox: mirrors it into the session
// and writes the options file; false when the file could not be written.
bool saveProgramOptions();
// Parks the project opened last (the file names none until it is restored).
void parkLastProject();
// Puts a parked project back as the one opened last.
void restoreLastProject();

// The document's experiments as the handlers address them: whether an index names one,
// the selected one (-1 when none is selected or the stored index is stale), one by index.
bool validExperiment(int experiment);
int selectedExperiment();
const kinetics::Experiment& experimentAt(int experiment);
