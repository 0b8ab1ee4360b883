#include "models/gpu_kernels.h"

#include <gtest/gtest.h>

#include <string>

#include "support/printed.h"
#include "support/rows.h"

namespace velmora {
namespace {

using testing::printed;

using testing::rows_of;

TEST(GpuKernels, OneInteractiveRequestWithDefaults) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  std::array<KernelSpec, 4> specs = make_kernel_specs(sc.workload, 1, 0, 0);
  GpuKernelResult r = model_gpu_kernels(model_context(s), s.models.gpu, specs, 0.0);
  EXPECT_EQ(rows_of(printed(s, OutputFile::kGpuKernels)),
            "0,1,prefill_attention_gemm,1,64,8,1.382400,134217728,786432,0.7200,46.153846,"
            "5.592405,0.000000,0.000000,53.653846\n"
            "0,2,decode_attention_kv,1,64,8,3.840000,33554432,196608,0.5800,159.151194,1.398101,"
            "0.000000,0.000000,166.651194\n");
  EXPECT_EQ(rows_of(printed(s, OutputFile::kEvents)),
            "1,0,scheduler,gpu-executor,GpuKernelSubmit,786432,prefill_attention_gemm batch=1 "
            "duration_us=53.654\n"
            "2,0,scheduler,gpu-executor,GpuKernelSubmit,196608,decode_attention_kv batch=1 "
            "duration_us=166.651\n");
  EXPECT_NEAR(r.gpu_util, 0.002114, 5e-7);
  EXPECT_NEAR(r.gpu_p99_us, 166.651194, 1e-6);
  EXPECT_EQ(r.kernel_count, 4);
  EXPECT_EQ(s.models.gpu.backlog_us, 0.0);
}

TEST(GpuKernels, OccupancyPrintsAsGivenAndIdsSkipNothing) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  const KernelSpec specs[] = {
      kernel_spec("skipped", 0, 1.0, 1.0, 1.0, 0.5),
      kernel_spec("wide", 1, 0.0, 0.0, 0.0, 3.0),
      kernel_spec("narrow", 2, 0.0, 0.0, 0.0, 0.001),
  };
  model_gpu_kernels(model_context(s), s.models.gpu, specs, 2.5);
  EXPECT_EQ(rows_of(printed(s, OutputFile::kGpuKernels)),
            "0,1,wide,1,64,8,0.000000,0,0,3.0000,0.000000,0.000000,2.500000,0.000000,10.000000\n"
            "0,2,narrow,2,64,8,0.000000,0,0,0.0010,0.000000,0.000000,2.500000,0.000000,"
            "10.000000\n");
  model_gpu_kernels(model_context(s), s.models.gpu, specs, 0.0);
  EXPECT_EQ(s.recorder.last_kernel_id, 4);
}

TEST(GpuKernels, BacklogSaturatesAndDrains) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  const KernelSpec heavy[] = {kernel_spec("heavy", 1, 1e9, 0.0, 0.0, 1.0)};
  model_gpu_kernels(model_context(s), s.models.gpu, heavy, 0.0);
  EXPECT_EQ(s.models.gpu.backlog_us, 20000.0);
  GpuKernelResult idle =
      model_gpu_kernels(model_context(s), s.models.gpu, std::span<const KernelSpec>(), 0.0);
  EXPECT_EQ(idle.gpu_util, 0.0);
  EXPECT_EQ(idle.gpu_p99_us, 0.0);
  EXPECT_EQ(s.models.gpu.backlog_us, 19000.0);
  const KernelSpec light[] = {kernel_spec("light", 1, 0.0, 0.0, 0.0, 1.0)};
  model_gpu_kernels(model_context(s), s.models.gpu, light, 0.0);
  EXPECT_TRUE(printed(s, OutputFile::kGpuKernels).ends_with(",19000.000000,19007.500000\n"));
}

TEST(GpuKernels, NoGpusStillRunOnOne) {
  Scenario sc;
  sc.topology.gpus_per_node = 0;
  sc.topology.gpu_tflops_per_gpu = 0.0;
  Simulation s = testing::unstarted(sc);
  const KernelSpec specs[] = {kernel_spec("k", 1, 5.0, 1.0, 0.0, 0.5)};
  GpuKernelResult r = model_gpu_kernels(model_context(s), s.models.gpu, specs, 0.0);
  EXPECT_TRUE(rows_of(printed(s, OutputFile::kGpuKernels))
                  .starts_with("0,1,k,1,1,8,5.000000,1048576,0,0.5000,0.000000,"));
  EXPECT_GT(r.gpu_util, 0.0);
}

}  // namespace
}  // namespace velmora
