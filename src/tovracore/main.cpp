// pellan: the program a user starts. Everything lives in the shell library;
// the plug-ins register themselves when the program loads.

#include "tovracore/shell/app_shell.h"

int main(int argc, char** argv) { return pellanShellMain(argc, argv); }
