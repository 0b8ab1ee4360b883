/*
 * Reads the scenario's "faults" array into Fault records strictly and stops at the first error.
 * read_faults walks the array and names each element by its index. read_fault gathers an object's
 * five keys into optional slots, rejects unknown or repeated keys, then checks the values by the
 * kind of part named. Every failure goes through fail, which throws one LoadError of kind kFaults
 * naming the member where it happened.
 */
#include "scenario/fault_reader.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "scenario/fields.h"
#include "scenario/loader.h"

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// `member` is the place within the list: "[2].count"; "" for the list itself.
[[noreturn]] void fail(const std::string& member, std::string_view reason) {
  // The message starts from the faults key, and the member and reason are appended after it,
  // giving "faults[2].count: must be …".
  LoadError e{{std::string(faults_key())}, LoadFailure::kFaults};
  e.message.append(member);
  append_text(e.message, ": ", reason);
  e.fault_member = member;
  throw e;
}

std::string part_list() {
  std::string list;
  for (FaultPart p : kFaultParts) {
    // gpu_speed is last in kFaultParts, so the list reads "rdma_rail, gpu_node, …, storage_speed
    // or gpu_speed".
    if (!list.empty()) list.append(p == FaultPart::kGpuSpeed ? " or " : ", ");
    list.append(string_of_fault_part(p));
  }
  return list;
}

// An integer literal of at least `least`.
int64_t integer_value(element value, int64_t least, const std::string& where,
                      std::string_view wanted) {
  // Only an INT64 literal passes. 1.0, a UINT64 above the int64 range, or a string all fail, as
  // does a value below `least` (at_us −5 with least 0).
  if (value.type() != element_type::INT64 || int64_t(value) < least) fail(where, wanted);
  return int64_t(value);
}

std::string factor_range() { return "in (0, 1], at least " + least_factor_text(); }

double factor_value(element value, const std::string& where) {
  double x = 0.0;
  // The switch names every element_type, so UINT64 and every non-number fail here, and only INT64
  // or DOUBLE reach the range check.
  switch (value.type()) {
    case element_type::INT64:
      x = static_cast<double>(int64_t(value));
      break;
    case element_type::DOUBLE:
      x = double(value);
      break;
    case element_type::UINT64:
    case element_type::STRING:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      fail(where, "must be a number " + factor_range());
  }
  // A NaN fails the first comparison.
  if (!(x >= kLeastFactor && x <= 1.0)) fail(where, "must be a number " + factor_range());
  return x;
}

Fault read_fault(element value, const std::string& at) {
  simdjson::dom::object members;
  if (value.get(members) != simdjson::SUCCESS) fail(at, "must be an object");
  std::optional<element> at_us, what, count, factor, for_us;
  // Keys are collected before any is checked, so their order in the object does not matter. A key
  // seen twice finds its slot already filled.
  for (auto [key, member] : members) {
    std::string where = at + "." + std::string(key);
    std::optional<element>* slot = key == "at_us"    ? &at_us
                                   : key == "what"   ? &what
                                   : key == "count"  ? &count
                                   : key == "factor" ? &factor
                                   : key == "for_us" ? &for_us
                                                     : nullptr;
    if (slot == nullptr) fail(where, "unknown key (at_us, what, count, factor or for_us)");
    if (*slot) fail(where, "given twice");
    *slot = member;
  }
  // what is checked before at_us, so an object missing both reports the missing what.
  if (!what) fail(at, "has no what (" + part_list() + ")");
  if (!at_us) fail(at, "has no at_us");

  Fault f;
  std::string_view text;
  std::optional<FaultPart> part;
  // A what that is not a string leaves `part` empty and fails with the same message as an unknown
  // name.
  if (what->get(text) == simdjson::SUCCESS) part = parse_fault_part(text);
  if (!part) fail(at + ".what", "must be one of " + part_list());
  f.what = *part;
  f.at_us = integer_value(*at_us, 0, at + ".at_us", "must be an integer of 0 or more (µs)");
  // A degradation must have a factor and may not have a count. A count part may not have a factor,
  // and keeps count 1 when none is given.
  if (is_degradation(f.what)) {
    if (count) fail(at + ".count", std::string(text) + " takes a factor, not a count");
    if (!factor) fail(at, std::string(text) + " needs a factor " + factor_range());
    f.factor = factor_value(*factor, at + ".factor");
  } else {
    if (factor) fail(at + ".factor", std::string(text) + " takes a count, not a factor");
    if (count) f.count = integer_value(*count, 1, at + ".count", "must be an integer of 1 or more");
  }
  // Without for_us the Fault keeps no repair time, and the fault lasts to the end of the run.
  if (for_us) {
    f.for_us = integer_value(*for_us, 1, at + ".for_us", "must be an integer of 1 or more (µs)");
  }
  return f;
}

}  // namespace

std::vector<Fault> read_faults(element value) {
  simdjson::dom::array list;
  if (value.get(list) != simdjson::SUCCESS) fail("", "must be an array of faults");
  std::vector<Fault> faults;
  int64_t index = 0;
  for (element item : list) {
    std::string at = "[";
    append_text(at, index, "]");
    faults.push_back(read_fault(item, at));
    index += 1;
  }
  return faults;
}

}  // namespace velmora
