#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"

int varidomeViewMode = 0;
int gVDDrawMode = 0;
float eyez = 33.0f;

void resetVaridomeViewState()
{
    varidomeViewMode = 0;
    varidomeViewIndex = 0;
    varidomePairCount = 0;
    gVDDrawMode = 0;
    eyez = 33.0f;
}
