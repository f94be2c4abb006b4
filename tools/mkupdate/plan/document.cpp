// The document record, checked against Windows' names and the format.
#include "plan/document.h"

#include <algorithm>
#include <vector>

#include "container/format.h"
#include "plan/record_builders.h"
#include "plan/record_paths.h"
#include "winnames/names.h"

namespace mkupdate {

bool AddDocument(const PlanOptions& options, Plan* plan, std::string* error) {
  std::string path = options.openDocument;
  std::replace(path.begin(), path.end(), '/', '\\');
  std::vector<std::string> parts = host::SplitPath(path);
  std::string dir, name = parts.back();
  parts.pop_back();
  for (const std::string& part : parts) dir = JoinPath(dir, part);
  if (!host::IsUsableName(name)) {
    *error = "--open: not a usable document name";
    return false;
  }
  if (!dir.empty() && options.formatVersion <= DIRECTORY_MIN_VERSION_EXCLUSIVE) {
    *error = "--open: format version " + std::to_string(DIRECTORY_MIN_VERSION_EXCLUSIVE) +
             " has no folders; the document must lie in the product folder";
    return false;
  }
  plan->records.push_back(DocumentRecord(dir, name, path));
  return true;
}

}  // namespace mkupdate
