// The kinds of record the maker plans, each with its one name and the body
// kind by which the update executable's walk tells it.
#ifndef MKUPDATE_PLAN_RECORD_KIND_H
#define MKUPDATE_PLAN_RECORD_KIND_H

#include "container/walk.h"

namespace mkupdate {

// In the order the summaries and listings name them.
enum RecordKind {
  KIND_CONTENT,
  KIND_CREATE,
  KIND_TOUCH,
  KIND_DELETE,
  KIND_DOCUMENT,
  KIND_COUNT
};

// KindName(kind): a short English name for messages, the summary and
// --list ("content", "create", "time-only", "delete", "document").
const char* KindName(RecordKind kind);

// BodyKindOf(kind): how the walk reads a record of the kind.
BodyKind BodyKindOf(RecordKind kind);

// KindOfBody(body): the kind of a record the walk read.
RecordKind KindOfBody(BodyKind body);

}  // namespace mkupdate

#endif
