#pragma once
// The reaction-network view: one box per species, a pair of arrows per step,
// ligands beside their step's arrow. Positions and the pan live in the model's
// metadata (saved with the project); the view owns only the graph it builds
// from the model when it is created. One instance, "Mox_ModelViewFS".

#include <memory>
#include <unordered_map>
#include <vector>

#include "oxulib/math/fvec.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"

class ZUIModelView : public ZUI {
public:
    ~ZUIModelView() override;

    void destruct() override;
    void factoryInit() override;
    void update() override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;

    void updateNodeBoundaries();
    void layoutDefault();
    void layoutLinear();
    void layoutCircular();
    void layoutRecenter();
    void layoutNudgeOnscreen();
    void layoutEdgesAndLigands();
    void computeEdgeLayoutCoordinates(int from, int to, int forward);
    FVec2 nodeBoundaryIntersect(FVec2 towards, int node);
    FVec2 getNodePos(int node);
    void putNodePos(int node, FVec2 pos);
    FVec2 findSnapToNeighborPos(FVec2 pos, int node);
    ZHashTable* findMouseOverReaction();
    ZHashTable* findMouseOverReagent();
    void highlightMousedItem();
    void hilightModelPanelReactionRate(int reaction);
    void hilightGraphEdgeForReaction(int reaction);
    void startDragLayout(ZHashTable* msg);
    void updateDragLayout(ZHashTable* msg);
    void startDragValueAdjust(ZHashTable* msg);
    void initDragValueZUI(int mode, int reaction);
    void saveNodePosByName();
    void restoreNodePosByName();

    // Built from the session's model in factoryInit; the free-energy dialog and
    // the cycle editor read it and leave their own keys on its tables.
    mox::MoxPropertyGraph* modelGraph = nullptr;
    // The value editor of a rate drag; a child of the view while an edit runs,
    // killed with the view.
    ZUI* dragValueZUI = nullptr;

private:
    bool graphEmpty() const;
    int nodeCount() const;
    ZHashTable* nodeAt(int node) const;
    int indexOf(const ZHashTable* node);
    // The size hit tests, drags and the nudge work in: the view's cell.
    float areaW() const;
    float areaH() const;
    float scale();
    FVec2 pan() const;
    // The mouse in model units.
    FVec2 mouseModelPos();
    FVec2 localToModel(float localX, float localY);
    // The bounding box of the species boxes' centres; false without species.
    bool speciesBounds(FVec2& lo, FVec2& hi);
    // Prints the skip line and returns true when a layout cannot run.
    bool layoutSkipped();
    void stopDragValueAdjust();
    // The two passes of render.
    void renderBoxesAndArrows();
    void renderLabels();

    // Node table -> index in the graph's node list; rebuilt when it no longer matches.
    std::unordered_map<const ZHashTable*, int> nodeIndex_;

    // Both run every frame while the user drags, so the arrows keep what
    // they were laid out from and the hit test reads a flat copy of them.
    struct Arrow {
        int from = 0;
        int to = 0;
        ZHashTable* edge = nullptr;
        // The arrow's own node when a ligand stands beside it, else -1.
        int self = -1;
        // The inputs of the last layout: ends, box generation, arrow-node place.
        bool laidOut = false;
        FVec2 p;
        FVec2 q;
        FVec2 mid;
        int boxes = -1;
    };
    struct Segment {
        ZHashTable* edge = nullptr;
        FVec2 s;
        FVec2 e;
    };
    void buildArrowTables();
    std::vector<FVec2> nodePositions();
    std::vector<Arrow> arrows_;
    // In the graph's edge order, which settles ties of the hit test.
    std::vector<Segment> segments_;
    std::unordered_map<const ZHashTable*, int> segmentSlot_;
    std::size_t arrowTablesNodes_ = 0;
    // Raised whenever the box sizes change.
    int boxGeneration_ = 0;
};

// The live view "Mox_ModelViewFS", null when it does not exist.
ZUIModelView* findModelView();

// Creates the hidden view in the plug-in panel (the plot grid gives it its
// cell), and kills it.
void viewModelFSCreate();
void viewModelRemove();

// Untargeted messages never reach a hidden widget, and the view stays hidden
// until the user shows it: these run only when the widget tree left the
// message unused, and hand it to the view, shown or not.
void handleMox_ModelLayoutDefault(ZHashTable* msg);
void handleMox_ModelLayoutLinear(ZHashTable* msg);
void handleMox_ModelLayoutCircular(ZHashTable* msg);
void handleMox_ModelLayoutRecenter(ZHashTable* msg);
void handleMox_ModelSavePos(ZHashTable* msg);
void handleZUIModelView_NudgeOnscreen(ZHashTable* msg);
