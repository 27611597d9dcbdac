#pragma once
// Node kinds, labels and box sizes of the network view (model units).

#include <string>

#include "oxulib/math/fvec.h"
#include "oxulib/table/zhashtable.h"

namespace modelview {

// The stand-in node of an arrow that has a ligand beside it; never drawn.
inline bool isEdgeNode(ZHashTable* node) { return node->getI("edgeNode", 0) != 0; }
inline bool isLigand(ZHashTable* node) { return node->getI("ligand", 0) != 0; }

// The species name; "name" was made unique when the species appears twice.
inline std::string nodeLabel(ZHashTable* node)
{
    if (const char* base = node->getS("basename", nullptr)) return base;
    return node->getS("name", "");
}

inline const char* nodeFont(ZHashTable* node) { return isLigand(node) ? "verdana14" : "verdana15"; }

// Half size of the drawn box. A species box is at least 0.4 on each axis; the
// test is made before the 0.03 margin, so a label half of 0.38 gives 0.4 and
// 0.41 gives 0.44. A ligand box is the label plus the margin, at least 0.2.
FVec2 innerBoxHalfSize(FVec2 labelHalf, bool ligand);

// Arrows stop this far outside the drawn box.
inline constexpr float kArrowClearance = 0.15f;

}  // namespace modelview
