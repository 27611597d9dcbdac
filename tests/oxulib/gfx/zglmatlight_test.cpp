// Light and material files without a display.
#include "oxulib/gfx/zglmatlight.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oxulib/table/zhashtable.h"

namespace fs = std::filesystem;

namespace {

// Writes lights and materials to text files and reads them back, without any GL context. A record
// is a line with a colon and the name, followed by one "parameter: values" line for each
// parameter. Loading fills an object already declared under that name in place, and creates one
// with default values for a new name. Both hashes are global, so they are cleared around each
// test, and the process id in the directory name keeps parallel runs apart.
class LightFiles : public ::testing::Test {
protected:
    void SetUp() override {
        zglLightHash.clear();
        zglMaterialHash.clear();
        dir_ = fs::temp_directory_path() / ("pellan-lights-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        zglLightHash.clear();
        zglMaterialHash.clear();
        std::error_code ec;
        // The error_code overload does not throw, so a failed cleanup cannot fail the test.
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) { return (dir_ / name).string(); }
    std::string read(const std::string& p) {
        std::ifstream in(p);
        std::stringstream s;
        // A file that cannot be opened yields an empty string, which then fails the searches in
        // the test.
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(LightFiles, SavedInCaseInsensitiveNameOrder) {
    ZGLLight beta, alpha, gamma;
    alpha.ambient[0] = 0.5f;
    alpha.active = 1;
    zglLightDeclare("beta", &beta);
    zglLightDeclare("Alpha", &alpha);
    zglLightDeclare("gamma", &gamma);
    zglLightSaveAll(path("lights.txt").c_str());
    std::string text = read(path("lights.txt"));
    // The colon and the newline make each search match a whole name line and not part of another
    // text.
    std::size_t a = text.find(":Alpha\n"), b = text.find(":beta\n"), g = text.find(":gamma\n");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, g);
    // Floats are written with six decimals, and the channels the test left alone show the defaults
    // 0, 0 and 1.
    EXPECT_NE(text.find(":Alpha\nambient: 0.500000 0.000000 0.000000 1.000000\n"), std::string::npos);
    EXPECT_NE(text.find("spotCutoff: 180.000000\nspotExponent: 0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("active: 1\n\n:beta"), std::string::npos);
}

TEST_F(LightFiles, LoadFillsOnlyThePresentParameters) {
    ZGLLight existing;
    // The record for this light has no diffuse line, so this value must survive the load. The 9s
    // that come before any name must not reach it either.
    existing.diffuse[0] = 0.25f;
    zglLightDeclare("key", &existing);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(path("in.txt")) << "diffuse: 9 9 9 9\n"  // before any name: ignored
                                  << ":key\nambient: 1  0.5 0.5 1\nACTIVE: 1\nunknown: 3\n"
                                  << ":fresh\nspotCutoff: 45\r\n";
    zglLightLoad(path("in.txt").c_str());
    EXPECT_EQ(existing.ambient[0], 1);
    EXPECT_EQ(existing.ambient[1], 0);  // two blanks: an empty token reads as 0
    EXPECT_EQ(existing.ambient[2], 0.5f);
    // The empty token moves the rest along: 1, empty, 0.5, 0.5, 1. The last number is a fifth
    // value and is dropped.
    EXPECT_EQ(existing.ambient[3], 0.5f);
    EXPECT_EQ(existing.diffuse[0], 0.25f);
    // Written as ACTIVE in the file, so parameter names match in either case.
    EXPECT_EQ(existing.active, 1);
    ZGLLight* fresh = zglLightFetch("fresh");
    ASSERT_NE(fresh, nullptr);
    // This line ended in a carriage return and a newline, which must not spoil the number.
    EXPECT_EQ(fresh->spotCutoff, 45);
    EXPECT_EQ(fresh->constantAttenuation, 1);
    EXPECT_EQ(fresh->spotDir[2], -1);
    zglLightLoad(path("missing.txt").c_str());  // ignored
}

TEST_F(LightFiles, ManyRecordsLongNamesAndLongLines) {
    // Sized once and never grown, so the addresses declared below stay valid.
    std::vector<ZGLMaterial> mats(300);
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++) names.push_back("material-with-a-rather-long-name-number-" + std::to_string(i));
    for (int i = 0; i < 300; i++) {
        mats[i].shininess = static_cast<float>(i);
        mats[i].active = 1;
        zglMaterialDeclare(names[i].c_str(), &mats[i]);
    }
    zglMaterialSaveAll(path("mats.txt").c_str());
    // Without this the load would write into mats again, and the checks would pass even if it read
    // nothing.
    zglMaterialHash.clear();
    zglMaterialLoad(path("mats.txt").c_str());
    for (int i = 0; i < 300; i += 37) {
        ZGLMaterial* m = zglMaterialFetch(names[i].c_str());
        ASSERT_NE(m, nullptr) << names[i];
        EXPECT_EQ(m->shininess, i);
        EXPECT_EQ(m->active, 1);
        EXPECT_EQ(m->diffuse[0], 0.8f);
    }
    std::string longLine = ":x\nambient:";
    for (int i = 0; i < 5000; i++) longLine += " 0.25";
    std::ofstream(path("long.txt")) << longLine << "\nshininess: 7\n";
    zglMaterialLoad(path("long.txt").c_str());
    ZGLMaterial* x = zglMaterialFetch("x");
    ASSERT_NE(x, nullptr);
    // Only the first four of the 5000 values are used. The shininess on the next line shows that
    // the 25000-character line was consumed whole.
    EXPECT_EQ(x->ambient[3], 0.25f);
    EXPECT_EQ(x->shininess, 7);
    EXPECT_EQ(x->active, 0);  // created with the default material, inactive
}

}  // namespace
