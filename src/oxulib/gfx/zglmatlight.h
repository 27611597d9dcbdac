#pragma once
// Named fixed-function lights and materials, their registries, and a text
// file form in which all registered records are saved and loaded.
// Main thread only.

class ZHashTable;

struct ZGLLight {
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float pos[4] = {0, 0, 1, 0};
    float dir[4] = {0, 0, 1, 0};
    float spotDir[3] = {0, 0, -1};
    float spotExponent = 0;
    float spotCutoff = 180;
    float constantAttenuation = 1;
    float linearAttenuation = 0;
    float quadraticAttenuation = 0;
    int active = 0;
    int lightNumber = 0x4000;  // GL_LIGHT0

    void setGL();
    void setLightNumber(int n);
};

struct ZGLMaterial {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
    int side = 0x0408;  // GL_FRONT_AND_BACK
    int active = 0;

    void setGL();
};

// Name -> record; records registered by callers stay theirs.
extern ZHashTable zglLightHash;
extern int zglLightCount;
extern ZHashTable zglMaterialHash;
extern ZGLMaterial defaultMaterial;

void zglLightReset();
void zglLightDeclare(const char* name, ZGLLight* light);
ZGLLight* zglLightFetch(const char* name);
// Enables the named light on the next free GL light. Beyond GL_MAX_LIGHTS
// since the last reset the set-up is traced and enables nothing.
ZGLLight* zglLightSetup(const char* name);
void zglLightSaveAll(const char* path);
void zglLightLoad(const char* path);

void zglMaterialDeclare(const char* name, ZGLMaterial* material);
ZGLMaterial* zglMaterialFetch(const char* name);
void zglMaterialReset();
void zglMaterialSetup(const char* name);
void zglMaterialSaveAll(const char* path);
void zglMaterialLoad(const char* path);

// Case-insensitive order of two names (each a const char* const*).
int zglSort(const void* a, const void* b);
