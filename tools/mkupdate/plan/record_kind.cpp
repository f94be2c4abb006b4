// One row per record kind: its name and its body kind.
#include "plan/record_kind.h"

namespace mkupdate {
namespace {

struct KindRow {
  const char* name;
  BodyKind body;
};

// In the order of RecordKind.
const KindRow KINDS[KIND_COUNT] = {
    {"content", BODY_STREAM_CONTENT}, {"create", BODY_STREAM_CREATE}, {"time-only", BODY_TOUCH},
    {"delete", BODY_DELETE},          {"document", BODY_DOCUMENT},
};

}  // namespace

const char* KindName(RecordKind kind) { return kind < KIND_COUNT ? KINDS[kind].name : "?"; }

BodyKind BodyKindOf(RecordKind kind) { return KINDS[kind].body; }

RecordKind KindOfBody(BodyKind body) {
  for (int k = 0; k < KIND_COUNT; k++) {
    if (KINDS[k].body == body) return (RecordKind)k;
  }
  return KIND_CONTENT;  // every body kind has its row
}

}  // namespace mkupdate
