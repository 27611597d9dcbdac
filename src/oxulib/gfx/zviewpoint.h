#pragma once
// The 3D viewpoint camera: mouse and key messages turned into a rotation,
// translation and zoom applied to the modelview matrix before a scene is
// drawn. Drags and zooms are computed against the matrices recorded at the
// last view set-up, in the plane z = 0 of the camera's space. One global
// camera (the zviewpoint* globals) and one ZViewpoint per 3D plot widget.
// Main thread only.

#include "oxulib/math/fmat.h"
#include "oxulib/math/fvec.h"

class ZHashTable;

extern FVec3 zviewpointTrans;
extern FQuat zviewpointRotQuat;
extern float zviewpointScale;
extern DMat4 zviewpointReferenceModel;
extern DMat4 zviewpointReferenceProj;
extern int zviewpointReferenceViewport[4];
extern int zviewpointPermitRotX, zviewpointPermitRotY, zviewpointPermitRotZ;
extern int zviewpointPermitTransX, zviewpointPermitTransY, zviewpointPermitTransZ;
extern int zviewpointPermitScale;
extern int zviewpointRotateButton, zviewpointTranslateButton;
extern int zviewpointRotating, zviewpointTranslating;
extern int zviewpointMode;

void zviewpointReset();
void zviewpointSetMode(int mode);
void zviewpointSetPermitRot(int x, int y, int z);
void zviewpointSetPermitTrans(int x, int y, int z);
void zviewpointSetPermitScale(int permit);
void zviewpointSetButtons(char rotate, char translate);
void zviewpointSetupView();
void zviewpointSetup2DView(float left, float top, float right, float bottom);
void zviewpointHandleMsg(ZHashTable* msg);
void zviewpointHandleMsgTrackball(ZHashTable* msg);
void zviewpointHandleMsgFly(ZHashTable* msg);
FVec3 zviewpointLinePlaneIntersect(FVec3 planePoint, FVec3 planeNormal, FVec3 lineStart, FVec3 lineEnd);
FVec3 zviewpointProjOnPlane(int windowX, int windowY, FVec3 planePoint, FVec3 planeNormal);
FVec3 zviewpointProjMouseOnZ0Plane();
void zviewpointDumpInCFormat(const char* path);

struct ZViewpoint {
    FVec3 position;
    FVec3 center;
    FVec3 trans;
    FQuat rotQuat;
    FVec3 axisScale{1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    DMat4 referenceModel;
    DMat4 referenceProj;
    int referenceViewport[4] = {0, 0, 0, 0};
    int permitRotX = 1, permitRotY = 1, permitRotZ = 1;
    int permitTransX = 1, permitTransY = 1, permitTransZ = 1;
    int permitScale = 1;
    int rotateButton = 'M';
    int translateButton = 'R';
    float keyStep = 0.15707964f;
    int rotating = 0;
    int translating = 0;
    int mode = 0;

    void zviewpointReset();
    void zviewpointSetPermitRot(int x, int y, int z);
    void zviewpointSetPermitTrans(int x, int y, int z);
    void zviewpointSetPermitScale(int permit);
    void zviewpointSetButtons(char rotate, char translate);
    void zviewpointSetupView();
    void zviewpointSetup2DView(float left, float top, float right, float bottom);
    void zviewpointHandleMsg(ZHashTable* msg);
    void zviewpointHandleMsgTrackball(ZHashTable* msg);
    void zviewpointHandleMsgFly(ZHashTable* msg);
    void zviewpointRotateTrackball(float yAngle, float xAngle, float roll);
    // Always the plane z = 0, through the recorded modelview and the camera.
    FVec3 zviewpointProjOnPlane(int windowX, int windowY, FVec3 planePoint, FVec3 planeNormal);
    FVec3 zviewpointProjMouseOnZ0Plane();
    void zviewpointDumpInCFormat(const char* path);
};
