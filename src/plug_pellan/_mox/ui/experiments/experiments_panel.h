#pragma once
// The experiments panel: one tab per master experiment with every editor of
// that experiment. Rebuilt whole from the project, never patched.

void viewExperimentsCreate();
void viewExperimentsRemove();
