#pragma once
// Called every frame: the controls that send edits a running fit or Varidome
// refuses look disabled while it runs, and as before once it ends.

void showEditControlsForJob(bool jobRunning);
