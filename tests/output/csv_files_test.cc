#include "output/csv_files.h"

#include <gtest/gtest.h>

#include <string>

#include "support/rows.h"

namespace velmora {
namespace {

using testing::count_lines;

TEST(CsvFiles, ComponentsOfEachDesign) {
  const struct {
    System system;
    int lines;
    const char* first_row;
  } kCases[] = {
      {System::kPcs, 9, "gpu-executor,GpuExecutor,kernels:rdma\n"},
      {System::kUsm, 10, "metadata-router,MetadataRouter,lookup:journal\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(string_of_system(c.system));
    std::string text;
    print_components(text, c.system);
    EXPECT_EQ(count_lines(text), c.lines);
    EXPECT_TRUE(text.starts_with("component_id,component_kind,ports\n" + std::string(c.first_row)));
    EXPECT_TRUE(text.ends_with("backpressure,BackpressureController,metrics:admission\n"));
  }
}

TEST(CsvFiles, TimelineRowShowsItsOwnTopology) {
  TimelineRow row{.time_us = 2000,
                  .requests = 3,
                  .admitted = 2,
                  .rejected = 1,
                  .rdma_packets = 7,
                  .roce_util = 0.25,
                  .roce_p99_us = 4.5,
                  .gpu_util = 0.5,
                  .gpu_p99_us = 60.0,
                  .txg_dirty_mb = 1.5,
                  .txg_lag_us = 10.0,
                  .metadata_p99_us = 200.0,
                  .metadata_queue_age_us = 0.0,
                  .topology = Topology{}};
  row.topology.rdma_rails = 3;
  std::string text;
  print_timeline_row(text, System::kPcs, row);
  EXPECT_EQ(text,
            "2000,pcs,3,2,1,7,0.250000,4.500000,0.500000,60.000000,1.500000,10.000000,200.000000,"
            "0.000000,1,8,64,3,200.000000,8,4,32\n");
}

TEST(CsvFiles, EveryFileHasItsOwnNameAndCsvFilesAHeader) {
  for (OutputFile file : kOutputFiles) {
    SCOPED_TRACE(file_name(file));
    bool is_csv = file_name(file).ends_with(".csv");
    EXPECT_EQ(header_of(file).empty(), !is_csv);
    for (OutputFile other : kOutputFiles) {
      if (other != file) {
        EXPECT_NE(file_name(other), file_name(file));
      }
    }
  }
  EXPECT_EQ(file_name(kOutputFiles[kOutputFileCount - 1]), "summary.json");
}

}  // namespace
}  // namespace velmora
