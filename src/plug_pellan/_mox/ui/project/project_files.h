#pragma once
// The project's file operations behind New, Open and Save; the export file
// opener with its failure box sits in the frame, which every panel may use.

#include <cstdio>
#include <functional>
#include <string>

#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "project/document/project_document.h"

// Clears the live project and the state the panels keep of it.
void clearLiveModel();
// Opens a project the caller has read from `path` into `document` through the
// session and queues the refreshes; true when it loaded.
bool openReadProjectFile(const std::string& path, xcore::document::ProjectDocument&& document);
// Writes the project; true when the file was written. A failed write shows its
// box and leaves an existing file at `path` as it was.
bool modelSave(const std::string& path);
enum class ProjectSaveOutcome { Saved, Failed, ChangedOnDisk };
// As modelSave; with `keepChangedFile`, the project file remembered at `path`
// is checked once more right before the new file replaces it, and one that
// changed on disk meanwhile is left as it is: ChangedOnDisk, with no box (the
// caller asks what to do).
ProjectSaveOutcome writeProject(const std::string& path, bool keepChangedFile);
// Run by writeProject right before that last check (tests change the file there).
void setBeforeReplaceCheck(std::function<void()> hook);
// After modelSave succeeded: the path becomes the project's file name, the
// project to reopen at the next start and the remembered project folder, and
// the project panel shows it.
void adoptSavedProjectPath(const std::string& path);
// After an open or a save: the file's identity, size and modification time
// are what this instance knows of it, and the instance claims it. True when
// another instance of the program has it open too.
bool rememberProjectFileOnDisk(const std::string& path);
// True when `path` is the project file remembered and the file there now is
// another (replaced by another program or instance since).
bool projectFileChangedOnDisk(const std::string& path);
