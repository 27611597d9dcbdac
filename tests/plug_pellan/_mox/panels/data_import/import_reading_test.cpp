// Reading a file for an import, at once or as a job: the job gives what reading at once gives,
// counts the bytes it read, and a cancelled job leaves neither a survey nor a reason.

#include "plug_pellan/_mox/panels/data_import/import_reading.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kinetics::ImportDataKind;

class ImportReadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("pellan_import_reading_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const char* name, const std::string& bytes)
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    fs::path dir_;
};

// Several chunks of the reader, so that its counting and its cancel are seen between chunks.
std::string longTable()
{
    std::string text = "Run 9\r\ntime\tA\r\n";
    for (int i = 0; i < 30000; ++i) text += std::to_string(i) + "\t" + std::to_string(i % 13) + ".25\r\n";
    return text;
}

TEST_F(ImportReadingTest, TheJobGivesTheSurveyOfTheTextAndCountsEveryByte)
{
    const std::string text = longTable();
    mox::ImportReading reading;
    reading.path = write("run9.txt", text).string();
    reading.byteCount = text.size();
    mox::runImportReading(reading);
    ASSERT_TRUE(reading.done.load());
    EXPECT_EQ(reading.bytesRead.load(), text.size());
    ASSERT_TRUE(reading.outcome.survey);
    const mox::ImportSurvey direct = mox::surveyImportText(std::string_view(text), ImportDataKind::Standard);
    const kinetics::ImportTable& table = reading.outcome.survey->table;
    EXPECT_TRUE(reading.outcome.survey->error.empty()) << reading.outcome.survey->error;
    EXPECT_EQ(table.firstDataLine, direct.table.firstDataLine);
    EXPECT_EQ(table.dataLineCount, 30000);
    EXPECT_EQ(table.header, "Run 9\n");
    EXPECT_EQ(reading.outcome.survey->titles, (std::vector<std::string>{"time", "A"}));
    EXPECT_EQ(kinetics::importTableRows(table), kinetics::importTableRows(direct.table));
    EXPECT_EQ(mox::importReadingText(reading), "Surveying run9.txt ...");
}

TEST_F(ImportReadingTest, ACancelledJobLeavesNothingAndAMissingFileGivesItsReason)
{
    mox::ImportReading cancelled;
    cancelled.path = write("run9.txt", longTable()).string();
    cancelled.cancelled.store(true);
    mox::runImportReading(cancelled);
    EXPECT_TRUE(cancelled.done.load());
    EXPECT_FALSE(cancelled.outcome.survey);
    EXPECT_TRUE(cancelled.outcome.readError.empty());
    // It stops after its first chunk.
    EXPECT_LT(cancelled.bytesRead.load(), longTable().size());

    mox::ImportReading missing;
    missing.path = (dir_ / "none.txt").string();
    mox::runImportReading(missing);
    EXPECT_TRUE(missing.done.load());
    EXPECT_FALSE(missing.outcome.survey);
    EXPECT_EQ(missing.outcome.readError, "No such file or directory");
}

TEST_F(ImportReadingTest, ThreeDimensionalSpectraAreReadAsAMatrixAndTheProgressCountsUp)
{
    mox::ImportReading reading;
    reading.path = write("spectra.txt", "time/w\t350\t352\n0\t0.1\t0.2\n0.5\t0.3\t0.4\n").string();
    reading.kind = ImportDataKind::Spectra3D;
    reading.byteCount = 200;
    EXPECT_EQ(mox::importReadingText(reading), "Reading spectra.txt: 0 % of 0.0 MB");
    reading.bytesRead.store(50);
    EXPECT_EQ(mox::importReadingText(reading), "Reading spectra.txt: 25 % of 0.0 MB");
    reading.bytesRead.store(0);
    reading.svdComponents = 10;
    reading.svdCutoff = 0.01;
    mox::runImportReading(reading);
    ASSERT_TRUE(reading.outcome.spectra);
    ASSERT_TRUE(reading.outcome.spectra->matrix) << reading.outcome.spectra->error;
    EXPECT_EQ(reading.outcome.spectra->matrix->times, (std::vector<double>{0, 0.5}));
    EXPECT_EQ(reading.outcome.spectra->matrix->wavelengths, (std::vector<double>{350, 352}));
    EXPECT_EQ(mox::importReadingText(reading), "Decomposing spectra.txt ...");

    // Decomposed there too, named after the file: the singular values of [[0.1, 0.2], [0.3, 0.4]]
    // are the roots of s^2 = (T +- sqrt(T^2 - 4 D^2)) / 2 with T = 0.3 the sum of squares and
    // D = -0.02 the determinant; both lie above the cutoff.
    ASSERT_TRUE(reading.outcome.decomposed);
    ASSERT_TRUE(reading.outcome.decomposition);
    const auto& command = *reading.outcome.decomposition;
    ASSERT_EQ(command.amplitudes.size(), 2u);
    ASSERT_EQ(command.spectra.size(), 2u);
    EXPECT_EQ(command.amplitudesSource, "SVD.U / " + reading.path);
    const double T = 0.01 + 0.04 + 0.09 + 0.16;
    const double D = 0.1 * 0.4 - 0.2 * 0.3;
    const double root = std::sqrt(T * T - 4 * D * D);
    EXPECT_NEAR(command.decomposition.singularValues[0], std::sqrt((T + root) / 2), 1e-12);
    EXPECT_NEAR(command.decomposition.singularValues[1], std::sqrt((T - root) / 2), 1e-12);
}

}  // namespace
