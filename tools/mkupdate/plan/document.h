// The closing document record of --open.
#ifndef MKUPDATE_PLAN_DOCUMENT_H
#define MKUPDATE_PLAN_DOCUMENT_H

#include <string>

#include "plan/plan.h"

namespace mkupdate {

// AddDocument(options, plan, error): the closing document record for
// options.openDocument; false when its name is unusable or it lies in a
// folder that the format version cannot name.
bool AddDocument(const PlanOptions& options, Plan* plan, std::string* error);

}  // namespace mkupdate

#endif
