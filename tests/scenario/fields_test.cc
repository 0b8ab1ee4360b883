// Every scenario key, set alone to a value of its own, changes exactly the
// field it names. The member of each key is written out here by hand, apart
// from the schema, so a key mapped to the wrong member, a renamed key or a
// key left out of the schema fails here. Then what the checker and the
// listings rely on the schema for, and that only the schema names a group.
#include "scenario/fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "scenario/loader.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::write_file;

template <typename Group>
struct KeyCase {
  const char* key;
  double Group::*number;    // for a number key
  int64_t Group::*integer;  // for an integer key
};

template <typename Group>
KeyCase<Group> num(const char* key, double Group::*member) {
  return {key, member, nullptr};
}
template <typename Group>
KeyCase<Group> in(const char* key, int64_t Group::*member) {
  return {key, nullptr, member};
}

const KeyCase<Workload> kWorkloadKeys[] = {
    num("interactive_rps", &Workload::interactive_rps),
    num("batch_rps", &Workload::batch_rps),
    num("restore_rps", &Workload::restore_rps),
    num("metadata_ops_rps", &Workload::metadata_ops_rps),
    num("bulk_write_mbps", &Workload::bulk_write_mbps),
    num("kv_hydrate_kb", &Workload::kv_hydrate_kb),
    num("kv_write_kb", &Workload::kv_write_kb),
    num("object_read_kb", &Workload::object_read_kb),
    num("object_write_kb", &Workload::object_write_kb),
    in("avg_prompt_tokens", &Workload::avg_prompt_tokens),
    in("avg_output_tokens", &Workload::avg_output_tokens),
    num("gpu_flop_t_per_prompt_1k", &Workload::gpu_flop_t_per_prompt_1k),
    num("gpu_flop_t_per_decode_token", &Workload::gpu_flop_t_per_decode_token),
    num("gpu_hbm_mb_per_req", &Workload::gpu_hbm_mb_per_req),
};

const KeyCase<Topology> kTopologyKeys[] = {
    in("pods", &Topology::pods),
    in("racks_per_pod", &Topology::racks_per_pod),
    in("gpu_nodes_per_rack", &Topology::gpu_nodes_per_rack),
    in("gpus_per_node", &Topology::gpus_per_node),
    num("gpu_tflops_per_gpu", &Topology::gpu_tflops_per_gpu),
    num("gpu_hbm_gbps_per_gpu", &Topology::gpu_hbm_gbps_per_gpu),
    in("gpu_sm_count", &Topology::gpu_sm_count),
    in("rdma_rails", &Topology::rdma_rails),
    num("roce_gbps_per_rail", &Topology::roce_gbps_per_rail),
    in("roce_mtu_bytes", &Topology::roce_mtu_bytes),
    in("roce_hops", &Topology::roce_hops),
    num("roce_switch_latency_us", &Topology::roce_switch_latency_us),
    num("roce_nic_latency_us", &Topology::roce_nic_latency_us),
    num("roce_propagation_us", &Topology::roce_propagation_us),
    num("roce_ecn_util_threshold", &Topology::roce_ecn_util_threshold),
    num("roce_pfc_util_threshold", &Topology::roce_pfc_util_threshold),
    in("roce_header_bytes", &Topology::roce_header_bytes),
    in("dpu_paths", &Topology::dpu_paths),
    num("dpu_gbps_per_path", &Topology::dpu_gbps_per_path),
    in("storage_nodes", &Topology::storage_nodes),
    in("zfs_txg_timeout_us", &Topology::zfs_txg_timeout_us),
    num("zfs_dirty_data_max_mb", &Topology::zfs_dirty_data_max_mb),
    num("zfs_write_gbps_per_node", &Topology::zfs_write_gbps_per_node),
    in("zfs_sync_threads_per_node", &Topology::zfs_sync_threads_per_node),
    in("metadata_domains", &Topology::metadata_domains),
    in("metadata_shards_per_domain", &Topology::metadata_shards_per_domain),
    in("api_nodes", &Topology::api_nodes),
    in("orchestrators", &Topology::orchestrators),
    in("interactive_workers", &Topology::interactive_workers),
    in("restore_workers", &Topology::restore_workers),
    in("bulk_workers", &Topology::bulk_workers),
};

const KeyCase<Policy> kPolicyKeys[] = {
    num("target_roce_p99_us", &Policy::target_roce_p99_us),
    num("max_roce_util", &Policy::max_roce_util),
    num("target_txg_lag_us", &Policy::target_txg_lag_us),
    num("target_gpu_kernel_p99_us", &Policy::target_gpu_kernel_p99_us),
    num("max_gpu_util", &Policy::max_gpu_util),
    num("target_metadata_p99_us", &Policy::target_metadata_p99_us),
    num("max_queue_age_us", &Policy::max_queue_age_us),
    in("scale_cooldown_us", &Policy::scale_cooldown_us),
    in("max_rdma_rails", &Policy::max_rdma_rails),
    in("max_storage_nodes", &Policy::max_storage_nodes),
    in("max_gpu_nodes_per_rack", &Policy::max_gpu_nodes_per_rack),
    in("max_gpus_per_node", &Policy::max_gpus_per_node),
    in("max_metadata_domains", &Policy::max_metadata_domains),
    in("max_metadata_shards_per_domain", &Policy::max_metadata_shards_per_domain),
};

const KeyCase<Scenario> kTopLevelKeysByHand[] = {
    in("duration_us", &Scenario::duration_us),
    in("tick_us", &Scenario::tick_us),
    in("seed", &Scenario::seed),
};

Scenario load(const std::string& json) {
  ScratchDir dir;
  write_file(dir.path + "/s.json", json);
  return parse_scenario(System::kPcs, dir.path + "/s.json");
}

// `group` is the JSON group ("" for the top level); `place` picks the
// group's record out of a Scenario.
template <typename Group>
void check_keys(const char* group, std::span<const KeyCase<Group>> cases,
                std::span<const Field<Group>> table, Group& (*place)(Scenario&)) {
  std::set<std::string> table_keys;
  for (const Field<Group>& f : table) {
    if (f.info.kind == FieldKind::kNumber || f.info.kind == FieldKind::kInteger) {
      table_keys.insert(std::string(f.info.key));
    }
  }
  EXPECT_EQ(table_keys.size(), cases.size()) << "keys in the table";

  int i = 0;
  for (const KeyCase<Group>& c : cases) {
    SCOPED_TRACE(std::string(group) + "." + c.key);
    EXPECT_EQ(table_keys.count(c.key), 1u) << "missing from the table";
    ++i;
    // Distinct values per key, none of them a default.
    std::string text = c.number ? std::to_string(1000 + i) + ".25" : std::to_string(7000 + i);
    std::string member = "\"" + std::string(c.key) + "\": " + text;
    std::string json =
        *group == '\0' ? "{" + member + "}" : "{\"" + std::string(group) + "\": {" + member + "}}";
    Scenario expected;
    if (c.number) place(expected).*c.number = 1000.25 + i;
    if (c.integer) place(expected).*c.integer = 7000 + i;
    EXPECT_EQ(load(json), expected) << json;
  }
}

TEST(Fields, EveryKeySetsExactlyItsOwnField) {
  check_keys<Workload>("workload", kWorkloadKeys, kWorkloadFields,
                       [](Scenario& s) -> Workload& { return s.workload; });
  check_keys<Topology>("topology", kTopologyKeys, kTopologyFields,
                       [](Scenario& s) -> Topology& { return s.topology; });
  check_keys<Policy>("policy", kPolicyKeys, kPolicyFields,
                     [](Scenario& s) -> Policy& { return s.policy; });
  check_keys<Scenario>("", kTopLevelKeysByHand, kTopLevelFields,
                       [](Scenario& s) -> Scenario& { return s; });
}

// The top level's texts, by hand: each fills its own member. (The groups'
// names are written by hand in the cases above.)
TEST(Fields, TextsOfTheTopLevel) {
  Scenario texts = load("{\"name\": \"n\", \"system\": \"usm\", \"scale_mode\": \"none\"}");
  Scenario expected;
  expected.name = "n";
  expected.system = System::kUsm;
  expected.scale_mode = ScaleMode::kNone;
  EXPECT_EQ(texts, expected);
  const struct {
    const char* name;
    GroupId group;
  } kGroups[] = {{"", GroupId::kTop},
                 {"workload", GroupId::kWorkload},
                 {"topology", GroupId::kTopology},
                 {"policy", GroupId::kPolicy}};
  for (const auto& g : kGroups) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(group_name(g.group), g.name);
    if (g.group != GroupId::kTop) {
      EXPECT_EQ(group_named(g.name), g.group);
    }
  }
  EXPECT_FALSE(group_named("name"));
}

TEST(Fields, DefaultsAreTheRecordsOwn) {
  Scenario defaults;
  EXPECT_EQ(value_of(kWorkloadFields[0], defaults.workload).number, 1000.0);
  EXPECT_EQ(value_of(kTopologyFields[3], defaults.topology).integer, 8);
  EXPECT_EQ(value_of(kPolicyFields[7], defaults.policy).integer, 80000);
  EXPECT_EQ(value_of(field_of(TextKey::kName), defaults).text, "scenario");
  EXPECT_EQ(value_of(field_of(TextKey::kScaleMode), defaults).text, "both");
  EXPECT_EQ(value_of(field_of(TextKey::kSystem), defaults).text, "pcs");
}

// What the checker and the listings take from the schema: a description
// for every key, a unit for every value but the name, the member that
// matches the kind, ranges that start at zero (the checker calls a value
// below one negative), a zero's consequence only where the range excludes
// zero, names no two groups share (a key found in another group is said to
// belong there), and one slot per key.
TEST(Fields, EveryKeyIsDescribedAndFitsTheRules) {
  std::set<std::string> names;
  std::set<size_t> slots;
  size_t keys = 0;
  for (GroupId group : kGroupIds) {
    visit_fields(group, [&](auto fields) {
      for (size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        SCOPED_TRACE(std::string(group_name(group)) + "." + std::string(f.info.key));
        keys += 1;
        EXPECT_TRUE(names.insert(std::string(f.info.key)).second) << "in two groups";
        EXPECT_TRUE(slots.insert(key_slot(group, i)).second);
        EXPECT_FALSE(f.info.description.empty());
        EXPECT_EQ(f.info.description.find('\n'), std::string_view::npos);
        bool value = f.info.kind == FieldKind::kNumber || f.info.kind == FieldKind::kInteger;
        EXPECT_EQ(f.number != nullptr, f.info.kind == FieldKind::kNumber);
        EXPECT_EQ(f.integer != nullptr, f.info.kind == FieldKind::kInteger);
        if (value || f.info.kind == FieldKind::kText) {
          EXPECT_EQ(f.info.unit.empty(),
                    f.info.kind == FieldKind::kText && f.text == TextKey::kName);
        }
        EXPECT_TRUE(f.info.range.min == 0.0 || f.info.range == kAnyValue);
        if (!value) {
          EXPECT_EQ(f.info.range, kAnyValue);
        }
        if (!f.info.at_zero.empty()) {
          EXPECT_TRUE(f.info.range.min_excluded && f.info.range.min == 0.0);
        }
      }
    });
  }
  EXPECT_EQ(keys, kKeyCount);
  EXPECT_EQ(slots.size(), kKeyCount);
  EXPECT_EQ(*slots.rbegin(), kKeyCount - 1);
}

// The groups are named by the schema alone: no other file of the layers that
// read scenarios holds their names as literals.
TEST(Fields, OnlyTheSchemaNamesAGroup) {
  std::filesystem::path src = std::filesystem::path(VELMORA_EXAMPLES_DIR) / ".." / "src";
  const char* kDirs[] = {"scenario", "check"};
  const char* kNames[] = {"\"workload\"", "\"topology\"", "\"policy\""};
  int files = 0;
  for (const char* dir : kDirs) {
    for (const auto& entry : std::filesystem::directory_iterator(src / dir)) {
      if (entry.path().filename() == "fields.h") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      files += 1;
      for (const char* name : kNames) {
        EXPECT_EQ(text.str().find(name), std::string::npos) << entry.path() << " names " << name;
      }
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace velmora
