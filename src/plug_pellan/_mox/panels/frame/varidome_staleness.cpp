/*
 * Empty results never go stale; a set reservedFlag also gives false.
 */
#include "plug_pellan/_mox/panels/frame/varidome_staleness.h"

bool varidomeGoesStale(const fitting::VaridomeResults& results)
{
    return !results.reservedFlag && (!results.boundaries.empty() || !results.grids.empty());
}
