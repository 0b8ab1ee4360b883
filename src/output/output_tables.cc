#include "output/output_tables.h"

namespace velmora {

std::string_view string_of_column_type(ColumnType type) {
  switch (type) {
    case ColumnType::kInt:
      return "int";
    case ColumnType::kOptionalInt:
      return "optint";
    case ColumnType::kReal:
      return "real";
    case ColumnType::kCategory:
      return "category";
    case ColumnType::kText:
      return "text";
  }
  return "";
}

namespace {

template <OutputFile kFile>
std::string_view header() {
  const auto& text = output_tables_detail::kHeader<kFile>;
  return std::string_view(text.data(), text.size());
}

}  // namespace

std::string_view header_of(OutputFile file) {
  switch (file) {
    case OutputFile::kTimeline:
      return header<OutputFile::kTimeline>();
    case OutputFile::kRdmaPackets:
      return header<OutputFile::kRdmaPackets>();
    case OutputFile::kTxg:
      return header<OutputFile::kTxg>();
    case OutputFile::kGpuKernels:
      return header<OutputFile::kGpuKernels>();
    case OutputFile::kEvents:
      return header<OutputFile::kEvents>();
    case OutputFile::kComponents:
      return header<OutputFile::kComponents>();
    case OutputFile::kScalingDecisions:
      return header<OutputFile::kScalingDecisions>();
    case OutputFile::kSummary:
      return "";
  }
  return "";
}

}  // namespace velmora
