#include "scenario/fields.h"

namespace velmora {

std::string_view string_of_field_kind(FieldKind kind) {
  switch (kind) {
    case FieldKind::kNumber:
      return "number";
    case FieldKind::kInteger:
      return "integer";
  }
  return "";
}

}  // namespace velmora
