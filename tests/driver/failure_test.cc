// Whole runs of the real binary where something fails around the run: a
// resource limit, a full device, odd names under the output directory, a
// scenario path that is not a small file. Each ends with the fatal line and
// status 2, leaving the previous run's directory exactly as it was, or
// completes where nothing is wrong with the run itself; none may hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDir;
using testing::snapshot;
using testing::write_file;

// The loader's cap on a scenario's size.
constexpr off_t kScenarioCap = off_t{256} << 20;

// Seconds a run may take before it counts as hung; far above any real case.
constexpr int kHangSeconds = 120;

const char* const kOutputNames[] = {
    "timeline.csv",   "rdma_packets.csv",   "openzfs_txg.csv",       "gpu_kernels.csv",
    "sst_events.csv", "sst_components.csv", "scaling_decisions.csv", "summary.json"};

// Whether `text` matches `pattern`, where one "*" stands for any text.
bool matches(std::string_view pattern, std::string_view text) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return text == pattern;
  return text.size() + 1 >= pattern.size() && text.starts_with(pattern.substr(0, star)) &&
         text.ends_with(pattern.substr(star + 1));
}

// A file of `size` bytes: `head`, then spaces (JSON whitespace).
void write_padded(const std::string& path, const std::string& head, off_t size) {
  std::string chunk(size_t{1} << 20, ' ');
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  for (off_t left = size - static_cast<off_t>(head.size()); left > 0;) {
    size_t n = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(chunk.size())));
    ASSERT_EQ(::write(fd, chunk.data(), n), static_cast<ssize_t>(n));
    left -= static_cast<off_t>(n);
  }
  ASSERT_EQ(::close(fd), 0);
}

// A file of `size` zero bytes that takes no room on disk.
void write_sparse(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ASSERT_EQ(::close(fd), 0);
}

// What the output directory "o" holds before the run, besides a complete
// earlier run.
enum class Before {
  kRun,
  // "sst_components.csv" a link to a file beside "o", "timeline.csv" a FIFO.
  kRunLinkAndFifo,
  // Hidden temporaries that killed runs left, under the names an earlier
  // form of the program gave the files of a run whose process id was 1.
  kRunAndStaleTemporaries,
  // A file "f" beside "o", an empty directory "ro" (for a read-only mount)
  // and a link "dang" to nothing.
  kRunFileAndMountPoint,
};

// What "o" must hold after the run.
enum class After {
  kAsBefore,     // exactly what it held
  kCompleteRun,  // the eight files of the new run, nothing else
  // No summary.json; the next run into "o" completes and leaves only its
  // eight files.
  kNoSummaryTillNextRun,
  // The previous files that could not be put back stay, with their bytes,
  // under the hidden names the message gives; the next run into "o"
  // completes beside them and leaves them.
  kPreviousKept,
};

// The names a fatal line says previous files are left as.
std::vector<std::string> left_as(const std::string& err) {
  std::vector<std::string> names;
  const std::string_view marker = " is left as ";
  for (size_t at = err.find(marker); at != std::string::npos; at = err.find(marker, at)) {
    at += marker.size();
    names.push_back(err.substr(at, err.find_first_of(":,", at) - at));
  }
  return names;
}

// The command that runs the program under strace, with `injections`
// ("-e inject=..." specs) applied to its main thread. LeakSanitizer cannot
// work under ptrace, so it is off in there.
std::vector<std::string> under_strace(std::vector<std::string> injections) {
  std::vector<std::string> wrap = {"/usr/bin/strace", "-o", "/dev/null", "-E",
                                   "ASAN_OPTIONS=detect_leaks=0"};
  for (std::string& spec : injections) {
    wrap.push_back("-e");
    wrap.push_back(std::move(spec));
  }
  return wrap;
}

std::string count_text(int n) { return std::to_string(n); }

// A run into "o" that holds a complete earlier run renames these many times
// while publishing: summary.json aside, then each CSV file's previous copy
// aside and the new one in place, then the new summary.json.
constexpr int kPublishRenames = 1 + 2 * 7 + 1;

TEST(Failure, RunsEndWithTheFatalLineOrComplete) {
  // Scenarios shared by the cases, made once: the big ones take a moment.
  ScratchDir inputs;
  const std::string in = inputs.path + "/";
  write_file(in + "short.json", "{\"duration_us\": 5000}");
  // Another seed: a mix of its files with the earlier run's would show.
  write_file(in + "other-seed.json", "{\"duration_us\": 5000, \"seed\": 7}");
  write_file(in + "long.json", "{\"duration_us\": 600000000}");
  write_file(in + "zero.json", "{\"duration_us\": 0}");
  write_padded(in + "eight-mib.json", "{\"duration_us\": 0}", off_t{8} << 20);
  write_padded(in + "at-cap.json", "{\"duration_us\": 0}", kScenarioCap);
  write_sparse(in + "over-cap.json", kScenarioCap + 1);
  fs::create_directory(in + "a-directory");

  const std::string fatal = "Fatal error: exception ";
  const std::string done = "PCS simulation complete: o/summary.json\n";
  const std::string velmora = testing::velmora_binary();
  // Address-space limits need the copy without sanitizers. 64 MiB runs a
  // short scenario with room to spare, holds an 8 MiB scenario's text but
  // not the JSON reader's tables for it, and cannot hold a text at the cap.
  const std::string unsanitized = testing::unsanitized_velmora_binary();
  constexpr rlim_t kSmallAddressSpace = rlim_t{64} << 20;
  const std::string long_name(300, 'n');
  const std::vector<std::string> in_pid_one = {"/usr/bin/unshare", "--pid", "--fork",
                                               "--mount-proc"};
  const std::vector<std::string> read_only_mount = {"/usr/bin/unshare",
                                                    "--mount",
                                                    "/bin/sh",
                                                    "-c",
                                                    "mount -t tmpfs -o ro tmpfs ro && exec \"$@\"",
                                                    "sh"};

  struct Case {
    std::string name;
    std::string program;
    const char* design;
    std::string scenario;  // the --scenario argument
    Before before;
    std::vector<std::pair<int, rlim_t>> limits;
    std::string stdout_path;  // empty: captured
    int status;               // -1: killed by a signal
    std::string out;          // standard output; "*" stands for any text
    std::string err;          // standard error; "*" stands for any text
    After after;
    std::vector<std::string> wrap = {};  // runs the program under this command
    std::string out_dir = "o";
    bool stdout_closed_pipe = false;  // standard output a pipe nobody reads
  };
  std::vector<Case> cases = {
      // clang-format off
      {"file size limit", velmora, "pcs", in + "long.json", Before::kRun,
       {{RLIMIT_FSIZE, 200000}}, "",
       2, "", fatal + "o/*: File too large\n", After::kAsBefore},
      {"file size limit with a link and a FIFO under output names", velmora, "pcs",
       in + "long.json", Before::kRunLinkAndFifo, {{RLIMIT_FSIZE, 200000}}, "",
       2, "", fatal + "o/*: File too large\n", After::kAsBefore},
      // The last bytes of sst_events.csv pass the limit only when the run
      // has ended, after the files before it are complete.
      {"file size limit at the end of the run", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {{RLIMIT_FSIZE, 4096}}, "",
       2, "", fatal + "o/sst_events.csv: File too large\n", After::kAsBefore},
      {"small stack", velmora, "usm", in + "short.json", Before::kRun,
       {{RLIMIT_STACK, 96 << 10}}, "",
       0, "USM simulation complete: o/summary.json\n", "", After::kCompleteRun},
      {"full device for the completion line", velmora, "pcs", in + "zero.json", Before::kRun,
       {}, "/dev/full",
       2, "", fatal + "standard output: No space left on device\n", After::kCompleteRun},
      {"closed pipe for the completion line", velmora, "pcs", in + "zero.json", Before::kRun,
       {}, "",
       2, "", fatal + "standard output: Broken pipe\n", After::kCompleteRun, {}, "o", true},
      {"full device for the help text", velmora, "--help", in + "zero.json", Before::kRun,
       {}, "/dev/full",
       2, "", fatal + "standard output: No space left on device\n", After::kAsBefore},
      {"small address space, short run", unsanitized, "pcs", in + "short.json", Before::kRun,
       {{RLIMIT_AS, kSmallAddressSpace}}, "",
       0, done, "", After::kCompleteRun},
      {"small address space, JSON reader's tables", unsanitized, "pcs", in + "eight-mib.json",
       Before::kRun, {{RLIMIT_AS, kSmallAddressSpace}}, "",
       2, "", fatal + simdjson::error_message(simdjson::MEMALLOC) + "\n", After::kAsBefore},
      {"small address space, scenario text", unsanitized, "pcs", in + "at-cap.json", Before::kRun,
       {{RLIMIT_AS, kSmallAddressSpace}}, "",
       2, "", fatal + "reading " + in + "at-cap.json: out of memory\n", After::kAsBefore},
      {"a link and a FIFO under output names", velmora, "pcs", in + "short.json",
       Before::kRunLinkAndFifo, {}, "",
       0, done, "", After::kCompleteRun},
      {"stale temporaries of a run with the same process id", velmora, "pcs",
       in + "other-seed.json", Before::kRunAndStaleTemporaries, {}, "",
       0, done, "", After::kCompleteRun, in_pid_one},
      {"scenario is a directory", velmora, "pcs", in + "a-directory", Before::kRun, {}, "",
       2, "", fatal + in + "a-directory: Is a directory\n", After::kAsBefore},
      {"scenario is an endless device", velmora, "pcs", "/dev/zero", Before::kRun, {}, "",
       2, "", fatal + "/dev/zero: File too large\n", After::kAsBefore},
      {"scenario is an empty device", velmora, "pcs", "/dev/null", Before::kRun, {}, "",
       2, "", fatal + simdjson::error_message(simdjson::EMPTY) + "\n", After::kAsBefore},
      {"scenario one byte over the cap", velmora, "pcs", in + "over-cap.json", Before::kRun, {}, "",
       2, "", fatal + in + "over-cap.json: File too large\n", After::kAsBefore},
      {"scenario exactly at the cap", velmora, "pcs", in + "at-cap.json", Before::kRun, {}, "",
       0, done, "", After::kCompleteRun},
      {"output directory below a file", velmora, "pcs", in + "short.json",
       Before::kRunFileAndMountPoint, {}, "",
       2, "", fatal + "mkdir -p failed for f/o: Not a directory\n", After::kAsBefore, {}, "f/o"},
      // What stands in the way is named after the system's reason.
      {"output directory is a file", velmora, "pcs", in + "short.json",
       Before::kRunFileAndMountPoint, {}, "",
       2, "", fatal + "f/timeline.csv: Not a directory: f is a file\n", After::kAsBefore, {}, "f"},
      {"output directory is a dangling link", velmora, "pcs", in + "short.json",
       Before::kRunFileAndMountPoint, {}, "",
       2, "", fatal + "mkdir -p failed for dang: File exists: dang is a dangling symbolic link\n",
       After::kAsBefore, {}, "dang"},
      {"output directory name too long", velmora, "pcs", in + "short.json",
       Before::kRunFileAndMountPoint, {}, "",
       2, "", fatal + "mkdir -p failed for o/" + long_name + ": File name too long\n",
       After::kAsBefore, {}, "o/" + long_name},
      {"output directory on a read-only file system", velmora, "pcs", in + "short.json",
       Before::kRunFileAndMountPoint, {}, "",
       2, "", fatal + "mkdir -p failed for ro/o: Read-only file system\n", After::kAsBefore,
       read_only_mount, "ro/o"},
      {"the writer thread cannot start", velmora, "pcs", in + "short.json", Before::kRun, {}, "",
       2, "", fatal + "starting the writer thread: Resource temporarily unavailable\n",
       After::kAsBefore, under_strace({"inject=clone3:error=EAGAIN"})},
      // Every rename of publishing may fail; any later one's failure is
      // injected below, one row each.
      {"no refusal to replace: plain renames", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {}, "",
       0, done, "", After::kCompleteRun, under_strace({"inject=renameat2:error=EINVAL"})},
      {"an error naming the last unnamed file", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {}, "",
       2, "", fatal + "o/summary.json: Input/output error\n", After::kAsBefore,
       under_strace({"inject=linkat:error=EIO:when=8+"})},
      // Signals that come once publishing has started are held; the status
      // says what is on disk.
      {"SIGTERM while publishing, then published", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {}, "",
       0, done, "", After::kCompleteRun, under_strace({"inject=renameat2:signal=SIGTERM:when=5"})},
      {"SIGINT while publishing, then published", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {}, "",
       0, done, "", After::kCompleteRun, under_strace({"inject=linkat:signal=SIGINT:when=1"})},
      {"SIGTERM while publishing, then a failure", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {}, "",
       2, "", fatal + "o/gpu_kernels.csv: Input/output error\n", After::kAsBefore,
       under_strace({"inject=linkat:signal=SIGTERM:when=1", "inject=renameat2:error=EIO:when=8"})},
      {"SIGKILL while publishing", velmora, "pcs", in + "other-seed.json", Before::kRun, {}, "",
       -1, "", "", After::kNoSummaryTillNextRun,
       under_strace({"inject=renameat2:signal=SIGKILL:when=6"})},
      // From rename 5 on every rename fails: the previous summary.json,
      // timeline.csv and rdma_packets.csv cannot be put back.
      {"previous files that cannot be put back", velmora, "pcs", in + "other-seed.json",
       Before::kRun, {}, "",
       2, "", fatal + "o/rdma_packets.csv: Input/output error; *", After::kPreviousKept,
       under_strace({"inject=renameat2:error=EIO:when=5+"})},
      // clang-format on
  };
  const char* const kPublishOrder[] = {
      "summary.json",    "timeline.csv",   "rdma_packets.csv",   "openzfs_txg.csv",
      "gpu_kernels.csv", "sst_events.csv", "sst_components.csv", "scaling_decisions.csv"};
  for (int step = 1; step <= kPublishRenames; ++step) {
    // Step 1 moves the previous summary.json aside; steps 2k and 2k + 1 the
    // previous k-th CSV file and the new one; the last places summary.json.
    const char* file = kPublishOrder[step == kPublishRenames ? 0 : step / 2];
    cases.push_back({"an error at rename " + count_text(step) + " of publishing",
                     velmora,
                     "pcs",
                     in + "other-seed.json",
                     Before::kRun,
                     {},
                     "",
                     2,
                     "",
                     fatal + "o/" + file + ": Input/output error\n",
                     After::kAsBefore,
                     under_strace({"inject=renameat2:error=EIO:when=" + count_text(step)})});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.stdout_path.empty() && !fs::exists(c.stdout_path)) continue;  // no such device here
    ScratchDir dir;
    write_file(dir.path + "/victim", "not to be touched");
    ASSERT_EQ(testing::run_velmora({"pcs", "--scenario", in + "short.json", "--out", "o"}, dir.path)
                  .status,
              0);
    if (c.before == Before::kRunLinkAndFifo) {
      fs::remove(dir.path + "/o/sst_components.csv");
      ASSERT_EQ(::symlink("../victim", (dir.path + "/o/sst_components.csv").c_str()), 0);
      fs::remove(dir.path + "/o/timeline.csv");
      ASSERT_EQ(::mkfifo((dir.path + "/o/timeline.csv").c_str(), 0600), 0);
    }
    if (c.before == Before::kRunAndStaleTemporaries) {
      for (const char* name : kOutputNames) {
        write_file(dir.path + "/o/." + name + ".1.tmp", "left by a killed run");
      }
    }
    if (c.before == Before::kRunFileAndMountPoint) {
      write_file(dir.path + "/f", "a file");
      fs::create_directory(dir.path + "/ro");
      ASSERT_EQ(::symlink("nowhere", (dir.path + "/dang").c_str()), 0);
    }
    auto before = snapshot(dir.path + "/o");

    std::string program = c.program;
    std::vector<std::string> args = {c.design, "--scenario", c.scenario, "--out", c.out_dir};
    if (!c.wrap.empty()) {
      args.insert(args.begin(), c.program);
      args.insert(args.begin(), c.wrap.begin() + 1, c.wrap.end());
      program = c.wrap.front();
    }
    RunResult r = testing::run_program(program, args, dir.path,
                                       {.limits = c.limits,
                                        .stdout_path = c.stdout_path,
                                        .timeout_s = kHangSeconds,
                                        .stdout_closed_pipe = c.stdout_closed_pipe});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(matches(c.out, r.out)) << r.out;
    EXPECT_TRUE(matches(c.err, r.err)) << r.err;
    EXPECT_EQ(read_file(dir.path + "/victim"), "not to be touched");
    if (c.after == After::kNoSummaryTillNextRun) {
      EXPECT_FALSE(fs::exists(dir.path + "/o/summary.json"));
      ASSERT_EQ(
          testing::run_velmora({"pcs", "--scenario", in + "short.json", "--out", "o"}, dir.path)
              .status,
          0);
    }
    std::vector<std::string> kept = left_as(r.err);
    if (c.after == After::kPreviousKept) {
      EXPECT_EQ(kept.size(), 3u) << r.err;
      ASSERT_EQ(
          testing::run_velmora({"pcs", "--scenario", in + "short.json", "--out", "o"}, dir.path)
              .status,
          0);
      for (const std::string& name : kept) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(name.ends_with(".kept"));
        // ".NAME.PID.RANDOM.kept": the previous file of NAME.
        auto was = std::find_if(before.begin(), before.end(), [&](const auto& entry) {
          return name.starts_with("." + entry.first + ".");
        });
        ASSERT_NE(was, before.end());
        EXPECT_EQ("file " + read_file(dir.path + "/o/" + name), was->second);
      }
    }
    auto after = snapshot(dir.path + "/o");
    if (c.after == After::kPreviousKept) {
      std::erase_if(after, [&](const auto& entry) {
        return std::find(kept.begin(), kept.end(), entry.first) != kept.end();
      });
    }
    if (c.after == After::kAsBefore) {
      EXPECT_EQ(after, before);
    } else {
      std::vector<std::string> names;
      for (const auto& [name, what] : after) {
        EXPECT_TRUE(what.starts_with("file ")) << name << ": " << what;
        names.push_back(name);
      }
      std::vector<std::string> expected(std::begin(kOutputNames), std::end(kOutputNames));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names, expected);
    }
  }
}

// Two runs of different seeds started together into one directory, at
// offsets that move the second one's start across the first one's life:
// the directory always ends holding one complete run, never a mix, and a
// run refused because the other holds the directory says so.
TEST(Failure, RunsStartedTogetherIntoOneDirectoryNeverMix) {
  ScratchDir dir;
  const std::string d = dir.path + "/";
  write_file(d + "a.json", "{\"duration_us\": 5000, \"seed\": 1}");
  write_file(d + "b.json", "{\"duration_us\": 5000, \"seed\": 2}");
  for (const char* seed : {"a", "b"}) {
    ASSERT_EQ(testing::run_velmora({"pcs", "--scenario", std::string(seed) + ".json", "--out",
                                    std::string("ref-") + seed},
                                   dir.path)
                  .status,
              0);
  }
  auto reference_a = snapshot(d + "ref-a");
  auto reference_b = snapshot(d + "ref-b");
  const std::string refused =
      "Fatal error: exception o: another run is writing into this directory\n";
  constexpr int kPairs = 60;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    testing::Spawned first = testing::spawn_program(
        testing::velmora_binary(), {"pcs", "--scenario", "a.json", "--out", "o"}, dir.path,
        {.limits = {}, .stdout_path = "", .timeout_s = kHangSeconds, .stdout_closed_pipe = false});
    ::usleep(static_cast<useconds_t>(pair % 20) * 1000);
    testing::Spawned second = testing::spawn_program(
        testing::velmora_binary(), {"pcs", "--scenario", "b.json", "--out", "o"}, dir.path,
        {.limits = {}, .stdout_path = "", .timeout_s = kHangSeconds, .stdout_closed_pipe = false});
    RunResult a = testing::wait_for(first);
    RunResult b = testing::wait_for(second);
    for (const RunResult* r : {&a, &b}) {
      EXPECT_TRUE(r->status == 0 || (r->status == 2 && r->err == refused)) << r->err;
    }
    EXPECT_TRUE(a.status == 0 || b.status == 0);
    auto after = snapshot(d + "o");
    EXPECT_TRUE(after == reference_a || after == reference_b);
  }
}

}  // namespace
}  // namespace velmora
