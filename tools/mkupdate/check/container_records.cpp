// Reading the built container's records and keying names.
#include "check/container_records.h"

#include "host_only/readable_records.h"
#include "plan/record_paths.h"
#include "winnames/names.h"
#include "winnames/cp932.h"
#include "winnames/fold.h"

namespace mkupdate {

std::string HostRel(const std::string& cp932) {
  std::string utf8 = host::Cp932ToUtf8(cp932);
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return utf8;
}

std::string Key(const std::string& cp932) {
  return host::FoldName(HostRel(cp932));
}

WalkedContainer ReadContainer(const writer::Bytes& exe) {
  WalkedContainer out;
  const uint8_t* data = exe.data();
  for (const RecordLayout& r : ReadableRecords(data, (uint32_t)exe.size())) {
    WalkedRecord w;
    w.name.assign((const char*)data + r.nameAt, r.nameLength);
    if (r.hasDirectory) w.dir.assign((const char*)data + r.directoryAt, r.directoryLength);
    w.rel = JoinPath(w.dir, w.name);
    w.flags = r.flags;
    w.kind = r.kind;
    w.oldCrc = r.oldCrc;
    w.newCrc = r.newCrc;
    out.records.push_back(w);
    out.endsWithDocument = r.kind == BODY_DOCUMENT;
  }
  return out;
}

void ByKey(const Tree& tree, std::map<std::string, const TreeFile*>* files) {
  for (const auto& entry : tree.files) (*files)[Key(entry.first)] = &entry.second;
}

std::map<std::string, std::string> Skeleton(const Tree& tree) {
  std::map<std::string, std::string> folders;
  for (const auto& entry : tree.files) {
    if (entry.second.dir.empty()) continue;
    std::string dir;
    for (const std::string& part : host::SplitPath(entry.second.dir)) {
      dir = JoinPath(dir, part);
      folders.emplace(Key(dir), dir);
    }
  }
  return folders;
}

std::set<std::string> FolderKeys(const Tree& tree) {
  std::set<std::string> keys;
  for (const std::string& folded : tree.folders) {
    if (folded.empty()) continue;
    std::string key = folded;  // folded already: only the separators differ
    for (char& c : key) {
      if (c == '\\') c = '/';
    }
    keys.insert(key);
  }
  return keys;
}

}  // namespace mkupdate
