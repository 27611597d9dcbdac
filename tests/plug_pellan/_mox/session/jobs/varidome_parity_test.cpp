// The parity switch is read once per process, so every test that switches it
// on runs this program again as a child with the variables set.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/fitting/parity.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"

// Checks the parity trace's record layout in this process and its destinations in child processes.
// runChild starts this executable again, filtered to the VaridomeParityChild test, which emits two
// fixed records and, on request, a small Varidome run's records as well. The fixture supplies a
// private directory for the trace file and the captured standard error, and the parent tests
// compare both with what the child emitted.
extern char** environ;

namespace mox::session {
namespace {

// A file that cannot be opened reads as an empty string, so a missing trace shows up as missing
// content.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty element: "a\nb\n" gives two lines, so the size counts records.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs this program's child tests with `variables` added to the environment
// (the sharding variables of the parent removed); stderr goes to `errPath`.
int runChild(const std::vector<std::string>& variables, const std::string& errPath, bool runVaridome = false)
{
    std::vector<std::string> env;
    // The 19-character prefix also matches MOX_VARIDOME_PARITY_FILE, so the child sees only the
    // parity settings its caller passes.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, "MOX_VARIDOME_PARITY", 19) != 0)
            env.emplace_back(*e);
    env.emplace_back(runVaridome ? "PELLAN_PARITY_CHILD=run" : "PELLAN_PARITY_CHILD=1");
    env.insert(env.end(), variables.begin(), variables.end());
    // The pointers refer into the strings of `env`, so they are taken only after its last
    // insertion; a later reallocation would leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=VaridomeParityChild.*";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating means the file holds the latest child's output only. Standard output is discarded
    // because googletest reports there.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number directly. A failed start or a child killed by a signal
    // gives -1, which no exit status (0 to 255) can equal.
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What the child does: two records by hand, then, when asked, a small run through the session.
TEST(VaridomeParityChild, EmitsRecordsAndRunsAVaridome)
{
    // In an ordinary run of the suite the variable is unset, so nothing is emitted in the parent.
    if (std::getenv("PELLAN_PARITY_CHILD") == nullptr) GTEST_SKIP() << "runs only as the parity child";
    parity::emit("P0", "FIRST", {});
    parity::emit("P1", "SECOND", {{"k", "v w"}, {"n", "1"}});
    if (std::string(std::getenv("PELLAN_PARITY_CHILD")) != "run") return;
    testsupport::SessionHost host;
    test::loadFittedProject(*host.session);
    StartVaridome command = test::startCommandFor(*host.session, false, false, true);
    const auto job = std::get<StartVaridomeResult>(host.session->apply(command)).jobId;
    ASSERT_NE(job, 0u);
    EXPECT_EQ(test::pumpVaridome(host, job).end, kApplied);
}

TEST(VaridomeParity, RecordLayout)
{
    EXPECT_EQ(parity::formatRecord("P", "E", 0, {}), "PARITY\tv=1\tside=modern\tphase=P\tevent=E\tseq=0\n");
    // Tabs separate the fields, so spaces and '=' stay unescaped in a value: "b=x=y" is key b with
    // value "x=y".
    EXPECT_EQ(parity::formatRecord("B0", "SEARCH", 12, {{"a", "1 2"}, {"b", "x=y"}}),
              "PARITY\tv=1\tside=modern\tphase=B0\tevent=SEARCH\tseq=12\ta=1 2\tb=x=y\n");
}

class VaridomeParityProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's files.
        dir = ::testing::TempDir() + "parity_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
        file = dir + "/trace.log";
        err = dir + "/stderr.txt";
        ::unlink(file.c_str());
    }
    // rmdir removes only an empty directory, so a test that creates another file there must have
    // it unlinked here too.
    void TearDown() override
    {
        ::unlink(file.c_str());
        ::unlink(err.c_str());
        ::unlink((dir + "/target.txt").c_str());
        ::rmdir(dir.c_str());
    }
    std::string dir, file, err;
};

TEST_F(VaridomeParityProcess, RecordsReachTheFileNumberedFromZeroAndEachProcessTruncatesIt)
{
    // The order matters: run 0 leaves more than two lines, so exactly two after run 1 show that
    // the file was replaced, not appended to.
    for (int run = 0; run < 2; ++run) {
        // "1abc" switches the trace on, as "on" does in the next test, while "TRUE" leaves it off.
        ASSERT_EQ(runChild({"MOX_VARIDOME_PARITY=1abc", "MOX_VARIDOME_PARITY_FILE=" + file}, err, run == 0), 0)
            << readFile(err);
        const std::vector<std::string> got = lines(readFile(file));
        ASSERT_GE(got.size(), run == 0 ? 3u : 2u);
        EXPECT_EQ(got[0], "PARITY\tv=1\tside=modern\tphase=P0\tevent=FIRST\tseq=0");
        EXPECT_EQ(got[1], "PARITY\tv=1\tside=modern\tphase=P1\tevent=SECOND\tseq=1\tk=v w\tn=1");
        // The run's own records came through the worker's trace callback; the
        // second process, which ran none, left only its own two lines.
        bool boundarySpec = false;
        for (const std::string& line : got) boundarySpec |= line.find("\tevent=BOUNDARY_SPEC\t") != std::string::npos;
        EXPECT_EQ(boundarySpec, run == 0);
        if (run == 1) {
            EXPECT_EQ(got.size(), 2u);
        }
        // The same lines went to standard error.
        EXPECT_NE(readFile(err).find(got[0] + "\n" + got[1] + "\n"), std::string::npos);
    }
}

TEST_F(VaridomeParityProcess, OffWritesNothingAndALinkIsNotFollowed)
{
    ASSERT_EQ(runChild({"MOX_VARIDOME_PARITY=TRUE", "MOX_VARIDOME_PARITY_FILE=" + file}, err), 0) << readFile(err);
    struct stat st {};
    EXPECT_NE(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(readFile(err).find("PARITY\t"), std::string::npos);

    const std::string target = dir + "/target.txt";
    std::ofstream(target) << "keep\n";
    // The trace path is now a link to a file with known content, which would change if the child
    // wrote or truncated through it. The child must still exit with 0.
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    ASSERT_EQ(runChild({"MOX_VARIDOME_PARITY=on", "MOX_VARIDOME_PARITY_FILE=" + file}, err), 0) << readFile(err);
    EXPECT_EQ(readFile(target), "keep\n");
    // Standard error still carries the trace.
    EXPECT_NE(readFile(err).find("PARITY\tv=1\tside=modern\tphase=P0\tevent=FIRST\tseq=0\n"), std::string::npos);
}

}  // namespace
}  // namespace mox::session
