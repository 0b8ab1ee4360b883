/*
 * Runs a program as a child process and collects how it ended. spawn_program makes a private
 * capture directory, forks, and in the child points standard output and error at files there (or
 * at a dead pipe), changes directory, applies the resource limits and execs. Set-up failures in
 * the child end it with 127, or 126 for a limit. wait_for reaps the child, killing it on timeout,
 * then reads the captures and removes the directory. The Spawned value carries paths and timeout
 * from one call to the other.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace velmora::testing {

Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunSetup& setup) {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the new directory's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-run-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Spawned child;
  child.capture_dir = pattern;
  // A caller's stdout_path lies outside the capture directory, so wait_for leaves that file unread
  // and in place.
  child.out_path = setup.stdout_closed_pipe    ? std::string()
                   : setup.stdout_path.empty() ? pattern + "/stdout"
                                               : setup.stdout_path;
  child.err_path = pattern + "/stderr";
  child.timeout_s = setup.timeout_s;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    int out = -1;
    // With the reading end closed, the program's writes to standard output raise SIGPIPE or fail
    // with EPIPE.
    if (setup.stdout_closed_pipe) {
      int ends[2];
      if (::pipe(ends) != 0) _exit(127);
      ::close(ends[0]);
      out = ends[1];
    } else {
      out = ::open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    int err = ::open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) _exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    for (const auto& [resource, value] : setup.limits) {
      // Soft and hard limits are equal, so the program cannot raise its own limit.
      rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) _exit(126);
    }
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

RunResult wait_for(Spawned& child) {
  int wstatus = 0;
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(child.timeout_s);
  for (;;) {
    // With a timeout, WNOHANG returns 0 while the child runs, so the loop polls every 5 ms;
    // timeout_s 2 allows about 400 polls before the kill.
    pid_t done = ::waitpid(child.pid, &wstatus, child.timeout_s > 0 ? WNOHANG : 0);
    if (done == child.pid) break;
    if (done < 0) continue;  // interrupted
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child.pid, SIGKILL);
      r.timed_out = true;
      // Reaping the killed child fills wstatus, giving status -1 and signal SIGKILL.
      while (::waitpid(child.pid, &wstatus, 0) < 0) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  // A child that could not even open its capture files exited 127 without
  // them; reading them then throws, and the capture directory goes either way.
  std::error_code ec;
  try {
    // Only output captured inside the capture directory is read back.
    if (child.out_path.starts_with(child.capture_dir)) r.out = read_file(child.out_path);
    r.err = read_file(child.err_path);
  } catch (...) {
    std::filesystem::remove_all(child.capture_dir, ec);
    throw;
  }
  std::filesystem::remove_all(child.capture_dir, ec);
  return r;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunSetup& setup) {
  Spawned child = spawn_program(program, args, cwd, setup);
  return wait_for(child);
}

}  // namespace velmora::testing
