/*
 * Gives each test a folder of its own, starts the program there as a child process and collects
 * its exit status and output. SetUp makes the folder and the empty home, start writes the script
 * and launches the child, and wait polls until it ends and reads back the files that took its
 * output; run does both steps. The path helpers and trace look into the same home, so they show
 * what the program left behind.
 */
#pragma once
// Runs the program `pellan` end to end: started with a test script
// (PELLAN_SCRIPT) and a fresh HOME in a temporary folder, on the display of
// the test run (xvfb-run); skipped without a display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;


// A file that is absent or cannot be opened gives an empty string, not an error.
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Width and height of a PNG file from its header; 0 x 0 when it is none.
inline std::pair<int, int> pngSize(const fs::path& p) {
    const std::string bytes = readFile(p);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    // PNG stores its sizes with the high byte first, width at byte 16 and height at byte 20, hence
    // the minimum of 24 bytes. The bytes 0, 0, 5, 0 give 5 * 256 = 1280.
    auto be = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

struct Child {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

struct Result {
    int status = -1;  // exit status, or -1 when killed
    std::string out;
    std::string err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves dir_ empty, which TearDown checks before it removes anything.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        // The process id and test name keep tests that run at the same time in separate folders.
        dir_ = fs::temp_directory_path() /
               ("pellan_program_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        home_ = dir_ / "home";
        fs::create_directories(home_);
    }
    // PELLAN_KEEP_PROGRAM_TESTS keeps the folder (screenshots, saved files) to look at.
    void TearDown() override {
        // A failed test keeps its folder too, so its output can be examined.
        if (!HasFailure() && !dir_.empty() && !std::getenv("PELLAN_KEEP_PROGRAM_TESTS")) fs::remove_all(dir_);
    }

    fs::path stateFolder() const { return home_ / ".local" / "state" / "pellan"; }
    fs::path configFolder() const { return home_ / ".config" / "pellan"; }

    // Starts the program with the script and a fresh HOME; the XDG folders
    // are left to their defaults under it.
    Child start(const std::string& script, const fs::path& exe = PELLAN_PROGRAM, const fs::path& cwd = {},
                const std::vector<std::string>& args = {}) {
        // Each start in a test reuses script.txt, stdout.txt and stderr.txt, so wait for one child
        // before starting the next.
        const fs::path scriptPath = dir_ / "script.txt";
        writeFile(scriptPath, script);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // The inherited entries are dropped first, so that HOME and PELLAN_SCRIPT do not
            // appear twice in the list.
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
                entry.rfind("XDG_STATE_HOME=", 0) == 0 || entry.rfind("PELLAN_SCRIPT=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + home_.string());
        env.push_back("PELLAN_SCRIPT=" + (scriptOverride_.empty() ? scriptPath.string() : scriptOverride_));
        env.push_back("PELLAN_TRACE_SILENT=1");
        Child child;
        child.out = dir_ / "stdout.txt";
        child.err = dir_ / "stderr.txt";
        const std::string program = exe.string();
        const std::string folder = cwd.empty() ? dir_.string() : cwd.string();
        // Text still buffered here would be copied by fork and could be written a second time by
        // the child.
        std::fflush(nullptr);
        child.pid = fork();
        if (child.pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            if (!freopen(child.out.c_str(), "w", stdout) || !freopen(child.err.c_str(), "w", stderr)) _exit(126);
            std::vector<char*> envp;
            // These pointers refer to the strings in env, which must stay unchanged until execve.
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> words{program};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            // Reached only when execve fails. _exit skips the exit handlers and stream buffers
            // inherited from the test process; 127 marks a program that could not be started, 126
            // a failed setup.
            _exit(127);
        }
        return child;
    }

    Result wait(const Child& child, int timeoutSeconds = 180) {
        Result r;
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can watch the
        // deadline.
        while (waitpid(child.pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child.pid, SIGKILL);
                // Reaps the killed child, so no zombie remains and raw records the signal, which
                // makes the status -1.
                waitpid(child.pid, &raw, 0);
                ADD_FAILURE() << "the program did not end within " << timeoutSeconds << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readFile(child.out);
        r.err = readFile(child.err);
        return r;
    }

    Result run(const std::string& script, const std::vector<std::string>& args = {}) {
        return wait(start(script, PELLAN_PROGRAM, {}, args));
    }

    std::string trace() const { return readFile(stateFolder() / "trace.log"); }

    // The message types the program registered, as its script hook lists them.
    std::vector<std::string> registeredMessageTypes() {
        const fs::path list = dir_ / "types.txt";
        const Result r = run("@messages " + list.string() + "\n@quit\n");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> types;
        std::istringstream in(readFile(list));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) types.push_back(line);
        return types;
    }

    // Each text appears after the previous one.
    static void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
        std::size_t at = 0;
        for (const std::string& part : parts) {
            const std::size_t found = text.find(part, at);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << part;
            // Searching goes on behind the match, so listing the same text twice requires two
            // separate occurrences.
            at = found + part.size();
        }
    }

    fs::path dir_;
    fs::path home_;
    std::string scriptOverride_;
};

}  // namespace testsupport
