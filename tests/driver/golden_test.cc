// Golden cases: each folder under tests/golden/cases is one run of velmora
// with its exact expected exit status, standard output, standard error and
// output files (or their SHA-256 sums), compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_args.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/sha256.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again, and the loop cannot run forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty last line, but a blank line inside the text becomes an empty
  // string.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void check_case(const fs::path& case_dir) {
  ScratchDir work;
  // A case without scenario.json runs on its args alone.
  if (fs::exists(case_dir / "scenario.json")) {
    fs::copy_file(case_dir / "scenario.json", work.path + "/scenario.json");
  }
  std::string raw_args = read_file((case_dir / "args").string());
  // The args text becomes argv, given the names the scenario copy and the output directory use
  // inside `work`.
  std::vector<std::string> args = testing::case_arguments(raw_args, "scenario.json", "result");
  testing::RunResult r = testing::run_velmora(args, work.path);

  fs::path expect = case_dir / "expect";
  // std::stoi skips leading whitespace and stops at the trailing newline of the status file.
  EXPECT_EQ(r.status, std::stoi(read_file((expect / "status").string())));
  // "{out}" in the expected stdout stands for the output directory "result".
  EXPECT_EQ(r.out, replace_all(read_file((expect / "stdout").string()), "{out}", "result"));
  // Replacing the binary's path with "{prog}" keeps expected stderr independent of the build
  // location.
  std::string err = replace_all(r.err, testing::velmora_binary(), "{prog}");
  // stderr is compared exactly only when this file exists. With stderr-prefix only its start is
  // fixed, and with neither file it is not checked.
  if (fs::exists(expect / "stderr")) {
    EXPECT_EQ(err, read_file((expect / "stderr").string()));
  }
  if (fs::exists(expect / "stderr-prefix")) {
    EXPECT_TRUE(err.starts_with(read_file((expect / "stderr-prefix").string()))) << err;
  }

  // When args never mention {out}, the files are looked for under out/run in the work dir.
  std::string out_dir =
      work.path + (raw_args.find("{out}") != std::string::npos ? "/result" : "/out/run");
  if (fs::is_directory(expect / "files")) {
    for (const auto& file : fs::directory_iterator(expect / "files")) {
      std::string name = file.path().filename().string();
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(out_dir + "/" + name));
      // Comparing with == prints only "content differs" on mismatch, not both whole files.
      EXPECT_TRUE(read_file(out_dir + "/" + name) == read_file(file.path().string()))
          << "content differs";
    }
  }
  if (fs::exists(expect / "sha256")) {
    for (const std::string& line : lines_of(read_file((expect / "sha256").string()))) {
      std::istringstream fields(line);
      std::string digest, name;
      // Each line is a digest and a file name separated by whitespace, as sha256sum writes them.
      fields >> digest >> name;
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(out_dir + "/" + name));
      EXPECT_EQ(testing::sha256_hex(read_file(out_dir + "/" + name)), digest);
    }
  }
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  // Every entry in the golden dir is a case, files included.
  for (const auto& entry : fs::directory_iterator(VELMORA_GOLDEN_DIR)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator's order is unspecified, so sorting gives a stable case list.
  std::sort(names.begin(), names.end());
  return names;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesByteForByte) { check_case(fs::path(VELMORA_GOLDEN_DIR) / GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // gtest parameter names allow only letters, digits and underscores, so
                           // '-' in folder names must become '_'.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace velmora
