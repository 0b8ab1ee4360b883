// Streaming and publication: the bytes do not depend on when buffers are
// written, and a run that is stopped publishes nothing and leaves the
// previous run's files as they were (failing runs: failure_test.cc).
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "output/csv_files.h"
#include "scenario/loader.h"
#include "support/files.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_velmora;
using testing::RunResult;
using testing::ScratchDir;
using testing::snapshot;
using testing::write_file;

TEST(Stream, FlushBoundariesDoNotChangeBytes) {
  for (System system : {System::kPcs, System::kUsm}) {
    SCOPED_TRACE(string_of_system(system));
    Scenario scenario = parse_scenario(system, VELMORA_EXAMPLES_DIR "/scaling-storm.json");
    scenario.system = system;
    scenario.duration_us = 400000;
    ScratchDir dir;
    std::FILE* sink = std::tmpfile();
    RunOptions whole{.out_dir = dir.path + "/whole", .completion = sink};
    RunOptions tiny{.out_dir = dir.path + "/tiny", .buffer_bytes = 37, .completion = sink};
    ASSERT_EQ(run_sim(scenario, whole), 0);
    ASSERT_EQ(run_sim(scenario, tiny), 0);
    std::fclose(sink);
    for (OutputFile file : kOutputFiles) {
      std::string name(file_name(file));
      SCOPED_TRACE(name);
      EXPECT_EQ(read_file(dir.path + "/tiny/" + name), read_file(dir.path + "/whole/" + name));
    }
  }
}

// A directory holding a short, complete run.
void previous_run(const ScratchDir& dir) {
  write_file(dir.path + "/short.json", "{\"duration_us\": 5000}");
  write_file(dir.path + "/long.json", "{\"duration_us\": 600000000}");
  ASSERT_EQ(run_velmora({"pcs", "--scenario", "short.json", "--out", "o"}, dir.path).status, 0);
}

// Whether the child holds a file in `dir` open, which it does once the run
// has opened its output.
bool writing_into(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.starts_with(dir + "/")) return true;
  }
  return false;
}

TEST(Publication, SignalsEndTheRunWithNothingPublished) {
  const struct {
    int signal;
    int status;  // exit status, or -1 when the signal itself ends the process
  } kCases[] = {
      {SIGINT, 130},
      {SIGTERM, 143},
      {SIGKILL, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal));
    ScratchDir dir;
    previous_run(dir);
    auto before = snapshot(dir.path + "/o");
    testing::Spawned child = testing::spawn_program(
        testing::velmora_binary(), {"pcs", "--scenario", "long.json", "--out", "o"}, dir.path);
    for (int i = 0; i < 2000 && !writing_into(child.pid, dir.path + "/o"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child.pid, c.signal);
    RunResult r = testing::wait_for(child);
    EXPECT_EQ(r.status, c.status);
    if (c.status < 0) {
      EXPECT_EQ(r.signal, c.signal);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(dir.path + "/o"), before);
  }
}

// The progress line is erased however the run ends, before the line that
// ends it: the completion line, or the fatal line of a run whose output
// failed while the line was shown (a file size limit here).
TEST(Progress, ShownOnATerminalAndErasedBeforeTheEnd) {
  const struct {
    const char* name;
    rlim_t file_size_limit;  // bytes; RLIM_INFINITY for none
    int status;
    const char* last_line;  // after the erasure
  } kCases[] = {
      {"completed", RLIM_INFINITY, 0, "PCS simulation complete: o/summary.json\r\n"},
      {"failed", rlim_t{16} << 20, 2, "Fatal error: exception o/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.path + "/s.json", "{\"duration_us\": 20000000}");
    std::string program = testing::velmora_binary();
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit limit{c.file_size_limit, c.file_size_limit};
      if (::chdir(dir.path.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      ::execl(program.c_str(), program.c_str(), "pcs", "--scenario", "s.json", "--out", "o",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string seen;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;  // EIO once the child has gone
      seen.append(chunk, static_cast<size_t>(n));
    }
    ::close(master);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), c.status) << seen;
    EXPECT_TRUE(seen.starts_with("\rvelmora: ")) << seen;
    EXPECT_NE(seen.find(" s of 20.000 s simulated ("), std::string::npos) << seen;
    EXPECT_NE(seen.find(" ticks/s, "), std::string::npos) << seen;
    size_t erased = seen.rfind("\r\x1b[K");
    ASSERT_NE(erased, std::string::npos) << seen;
    std::string last = seen.substr(erased + 4);
    EXPECT_TRUE(last.starts_with(c.last_line)) << seen;
    EXPECT_EQ(last.find('\r'), last.size() - 2) << seen;  // one line, ended by the terminal's CR LF
  }
}

}  // namespace
}  // namespace velmora
