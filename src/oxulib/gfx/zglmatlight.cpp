/*
 * Keeps named lights and materials in two hash tables, sends them to fixed-function GL and reads
 * or writes them as text. Callers register their own records or let the loaders create them, and
 * later pick one by name when drawing. A round of lights starts with zglLightReset; after that
 * every successful zglLightSetup of an active light takes the next GL slot, counted in
 * zglLightCount. Materials need no slot, since setting one up replaces the current GL material. In
 * the text form a line with a colon and a name opens a record, and keyword lines fill it.
 */
#include "oxulib/gfx/zglmatlight.h"

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/table/zhashtable.h"
#include "trace_log/trace_log.h"

// Both tables hold raw pointers that the fetch functions cast back without a check, so put only
// ZGLLight records here and only ZGLMaterial records in the other. A record declared by a caller
// has to outlive its entry.
ZHashTable zglLightHash(64);
int zglLightCount = 0;
ZHashTable zglMaterialHash(64);
ZGLMaterial defaultMaterial;

namespace {

// Records the loaders create live for the rest of the run.
template <typename T>
std::vector<std::unique_ptr<T>>& loadedRecords() {
    // One list per record type. It holds unique_ptrs, so records keep their address when the
    // vector grows and the pointers in the hash table stay valid.
    static std::vector<std::unique_ptr<T>> records;
    return records;
}

// Skips slots without a key or with a null value, then sorts with zglSort, so a saved file does
// not depend on the order of the hash slots.
std::vector<std::string> registeredNames(ZHashTable& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.size; i++) {
        int len = 0;
        char* key = table.getKey(i, &len);
        if (key && table.getValp(i)) names.emplace_back(key);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const char* pa = a.c_str();
        const char* pb = b.c_str();
        return zglSort(&pa, &pb) < 0;
    });
    return names;
}

// Whole lines of any length, without their line end.
bool readLine(std::FILE* f, std::string& line) {
    // The result is false only when the file ends before any character is read. An empty line
    // counts as a line, and so does a last one without a newline.
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

// Cut at every blank, carriage return and line feed: two separators in a row
// give an empty token, which reads as 0.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\r' || c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // The rest after the last separator is added even when empty, so there is at least one token
    // and the loaders can use t[0] on a blank line.
    out.push_back(cur);
    return out;
}

float number(const std::vector<std::string>& t, std::size_t i) {
    return i < t.size() ? static_cast<float>(std::atof(t[i].c_str())) : 0.0f;
}
int integer(const std::vector<std::string>& t, std::size_t i) {
    return i < t.size() ? std::atoi(t[i].c_str()) : 0;
}
// Values start at index 1, after the keyword. "ambient: 1 0.5" fills 1, 0.5, 0, 0: missing numbers
// overwrite the old values with 0.
void numbers(const std::vector<std::string>& t, float* dst, int n) {
    for (int i = 0; i < n; i++) dst[i] = number(t, static_cast<std::size_t>(i) + 1);
}
bool keyword(const std::string& token, const char* word) { return strcasecmp(token.c_str(), word) == 0; }

// A name already registered gives the existing record, even one owned by a caller, so loading a
// file changes it in place and keeps the fields the file does not mention. Otherwise a copy of
// defaults is created, owned by loadedRecords and only pointed to by the table.
template <typename T>
T* fetchOrCreate(ZHashTable& table, const std::string& name, const T& defaults) {
    T* rec = static_cast<T*>(table.getp(name.c_str(), nullptr));
    if (rec) return rec;
    auto created = std::make_unique<T>(defaults);
    rec = created.get();
    loadedRecords<T>().push_back(std::move(created));
    table.putP(name.c_str(), rec, 0);
    return rec;
}

void print4(std::FILE* f, const char* key, const float* v) {
    std::fprintf(f, "%s: %f %f %f %f\n", key, v[0], v[1], v[2], v[3]);
}

void applyMaterial(const ZGLMaterial& m) {
    GLenum side = static_cast<GLenum>(m.side);
    glMaterialfv(side, GL_AMBIENT, m.ambient);
    glMaterialfv(side, GL_DIFFUSE, m.diffuse);
    glMaterialfv(side, GL_SPECULAR, m.specular);
    glMaterialfv(side, GL_EMISSION, m.emission);
    glMaterialf(side, GL_SHININESS, m.shininess);
}

}  // namespace

int zglSort(const void* a, const void* b) {
    return strcasecmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// Sends the parameters but does not enable the GL light; zglLightSetup does that. GL transforms
// position and spot direction by the modelview matrix current at this call, so load the viewing
// matrix first.
void ZGLLight::setGL() {
    if (!active) return;
    GLenum light = static_cast<GLenum>(lightNumber);
    // With w = 0 in pos and a cutoff of 180, GL's value for no spot cone, dir is sent as the
    // position instead of pos.
    bool directional = pos[3] == 0 && spotCutoff == 180;
    glLightfv(light, GL_POSITION, directional ? dir : pos);
    glLightfv(light, GL_AMBIENT, ambient);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
    glLightf(light, GL_CONSTANT_ATTENUATION, constantAttenuation);
    glLightf(light, GL_LINEAR_ATTENUATION, linearAttenuation);
    glLightf(light, GL_QUADRATIC_ATTENUATION, quadraticAttenuation);
    glLightfv(light, GL_SPOT_DIRECTION, spotDir);
    glLightf(light, GL_SPOT_EXPONENT, spotExponent);
    glLightf(light, GL_SPOT_CUTOFF, spotCutoff);
}

void ZGLLight::setLightNumber(int n) { lightNumber = GL_LIGHT0 + n; }

void zglLightReset() {
    zglLightCount = 0;
    for (int i = 0; i < 8; i++) glDisable(GL_LIGHT0 + i);
}

void zglLightDeclare(const char* name, ZGLLight* light) {
    if (name) zglLightHash.putP(name, light, 0);
}

ZGLLight* zglLightFetch(const char* name) {
    return name ? static_cast<ZGLLight*>(zglLightHash.getp(name, nullptr)) : nullptr;
}

// Null means no record was found. An inactive light, or one beyond the limit, is still returned,
// so a non-null result does not mean that it is lit.
ZGLLight* zglLightSetup(const char* name) {
    ZGLLight* light = zglLightFetch(name);
    if (!light || !light->active) return light;
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    if (zglLightCount >= maxLights) {
        trace("light %s not set up: %d lights are already enabled", name, zglLightCount);
        return light;
    }
    glEnable(GL_LIGHTING);
    // Slots are given out anew after each reset: the third light enabled gets GL_LIGHT0 + 2. The
    // number must be stored before setGL, which sends the parameters to it.
    light->lightNumber = GL_LIGHT0 + zglLightCount;
    zglLightCount++;
    glEnable(static_cast<GLenum>(light->lightNumber));
    light->setGL();
    return light;
}

void zglLightSaveAll(const char* path) {
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return;
    for (const std::string& name : registeredNames(zglLightHash)) {
        ZGLLight* l = zglLightFetch(name.c_str());
        if (!l) continue;
        std::fprintf(f, ":%s\n", name.c_str());
        print4(f, "ambient", l->ambient);
        print4(f, "diffuse", l->diffuse);
        print4(f, "specular", l->specular);
        print4(f, "pos", l->pos);
        print4(f, "dir", l->dir);
        std::fprintf(f, "spotDir: %f %f %f\n", l->spotDir[0], l->spotDir[1], l->spotDir[2]);
        std::fprintf(f, "spotCutoff: %f\n", l->spotCutoff);
        std::fprintf(f, "spotExponent: %f\n", l->spotExponent);
        std::fprintf(f, "constantAttenuation: %f\n", l->constantAttenuation);
        std::fprintf(f, "linearAttenuation: %f\n", l->linearAttenuation);
        std::fprintf(f, "quadraticAttenuation: %f\n", l->quadraticAttenuation);
        std::fprintf(f, "active: %d\n\n", l->active);
    }
    std::fclose(f);
}

void zglLightLoad(const char* path) {
    std::FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return;
    ZGLLight* cur = nullptr;
    std::string line;
    while (readLine(f, line)) {
        std::vector<std::string> t = tokens(line);
        const std::string& k = t[0];
        // ":sun" selects or creates the record "sun", and the lines below it go there. Lines
        // before the first name are skipped because cur is still null.
        if (!k.empty() && k[0] == ':') {
            cur = fetchOrCreate(zglLightHash, k.substr(1), ZGLLight{});
            continue;
        }
        if (!cur) continue;
        if (keyword(k, "ambient:")) numbers(t, cur->ambient, 4);
        else if (keyword(k, "diffuse:")) numbers(t, cur->diffuse, 4);
        else if (keyword(k, "specular:")) numbers(t, cur->specular, 4);
        else if (keyword(k, "pos:")) numbers(t, cur->pos, 4);
        else if (keyword(k, "dir:")) numbers(t, cur->dir, 4);
        else if (keyword(k, "spotDir:")) numbers(t, cur->spotDir, 3);
        else if (keyword(k, "spotCutoff:")) cur->spotCutoff = number(t, 1);
        else if (keyword(k, "spotExponent:")) cur->spotExponent = number(t, 1);
        else if (keyword(k, "constantAttenuation:")) cur->constantAttenuation = number(t, 1);
        else if (keyword(k, "linearAttenuation:")) cur->linearAttenuation = number(t, 1);
        else if (keyword(k, "quadraticAttenuation:")) cur->quadraticAttenuation = number(t, 1);
        else if (keyword(k, "active:")) cur->active = integer(t, 1);
    }
    std::fclose(f);
}

void ZGLMaterial::setGL() {
    if (active) applyMaterial(*this);
}

void zglMaterialDeclare(const char* name, ZGLMaterial* material) {
    if (name) zglMaterialHash.putP(name, material, 0);
}

ZGLMaterial* zglMaterialFetch(const char* name) {
    return name ? static_cast<ZGLMaterial*>(zglMaterialHash.getp(name, nullptr)) : nullptr;
}

void zglMaterialReset() {
    defaultMaterial.active = 1;
    applyMaterial(defaultMaterial);
}

// An unknown or inactive material does not leave GL as it was: the default is applied, so the
// material of the object drawn before does not carry over.
void zglMaterialSetup(const char* name) {
    ZGLMaterial* m = zglMaterialFetch(name);
    if (m && m->active) m->setGL();
    else zglMaterialReset();
}

void zglMaterialSaveAll(const char* path) {
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return;
    for (const std::string& name : registeredNames(zglMaterialHash)) {
        ZGLMaterial* m = zglMaterialFetch(name.c_str());
        if (!m) continue;
        std::fprintf(f, ":%s\n", name.c_str());
        print4(f, "ambient", m->ambient);
        print4(f, "diffuse", m->diffuse);
        print4(f, "specular", m->specular);
        print4(f, "emission", m->emission);
        std::fprintf(f, "shininess: %f\n", m->shininess);
        // The GL enum is written in decimal: GL_FRONT_AND_BACK, 0x0408, becomes "side: 1032",
        // which integer reads back.
        std::fprintf(f, "side: %d\n", m->side);
        std::fprintf(f, "active: %d\n\n", m->active);
    }
    std::fclose(f);
}

void zglMaterialLoad(const char* path) {
    std::FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return;
    // New materials copy the current defaultMaterial but start inactive. zglMaterialReset sets
    // active to 1 in it, and without the next line a record lacking an "active:" line would then
    // be switched on by loading.
    ZGLMaterial defaults = defaultMaterial;
    defaults.active = 0;
    ZGLMaterial* cur = nullptr;
    std::string line;
    while (readLine(f, line)) {
        std::vector<std::string> t = tokens(line);
        const std::string& k = t[0];
        if (!k.empty() && k[0] == ':') {
            cur = fetchOrCreate(zglMaterialHash, k.substr(1), defaults);
            continue;
        }
        if (!cur) continue;
        if (keyword(k, "ambient:")) numbers(t, cur->ambient, 4);
        else if (keyword(k, "diffuse:")) numbers(t, cur->diffuse, 4);
        else if (keyword(k, "specular:")) numbers(t, cur->specular, 4);
        else if (keyword(k, "emission:")) numbers(t, cur->emission, 4);
        else if (keyword(k, "shininess:")) cur->shininess = number(t, 1);
        else if (keyword(k, "side:")) cur->side = integer(t, 1);
        else if (keyword(k, "active:")) cur->active = integer(t, 1);
    }
    std::fclose(f);
}
