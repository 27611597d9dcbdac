#pragma once
// The road of a Varidome run in the panel: the start buttons start the
// session's job or stop the running one, the job's progress and end come back
// as messages carrying its id, and the panel refreshes its views and table
// from them. Nothing here waits for the worker or the pool. Main thread only.

struct ZHashTable;

// 1 when the last start asked for the 2D grids; kept between starts.
int& gridsample();

// Both start buttons back to their idle texts and colours.
void resetVaridomeStartButtons();

// "type=Mox_computeVaridomeBegin [gridsample=0|1] [forceResume=1] [restart=1]":
// starts a run, or stops the running one.
void handleMox_computeVaridomeBegin(ZHashTable* msg);
void handleMox_varidomeInitialized(ZHashTable* msg);
// "type=Mox_VaridomeProgress job=N": applies the job's queued progress.
void handleMox_VaridomeProgress(ZHashTable* msg);
void handleMox_varidomeBoundariesComplete(ZHashTable* msg);
void handleMox_varidomeGridSampleComplete(ZHashTable* msg);
// "type=Mox_DataVaridomeComplete job=N": applies the finished job.
void handleMox_DataVaridomeComplete(ZHashTable* msg);
void handleMox_varidomeComplete(ZHashTable* msg);
void handleMox_VaridomeNoParams(ZHashTable* msg);
// "type=Mox_deleteVaridome [force=1]": drops the results after confirmation.
void handleMox_deleteVaridome(ZHashTable* msg);
