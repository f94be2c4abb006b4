// The built container as the check reads it: its records by the shared walk
// (the update executable's own), and the keys by which Windows compares
// their paths and those of the trees' files and folders.
#ifndef MKUPDATE_CHECK_CONTAINER_RECORDS_H
#define MKUPDATE_CHECK_CONTAINER_RECORDS_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "container/walk.h"
#include "host_only/writer.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// One record as the walk reads it.
struct WalkedRecord {
  std::string dir, name, rel;  // code page 932; rel = dir\name
  uint8_t flags;
  BodyKind kind;
  uint32_t oldCrc, newCrc;
};

// The container's records up to the first break or document record.
struct WalkedContainer {
  std::vector<WalkedRecord> records;
  bool endsWithDocument = false;
};

// HostRel(cp932): a relative path of the container as a host path.
std::string HostRel(const std::string& cp932);

// Key(cp932): a relative path as Windows compares it.
std::string Key(const std::string& cp932);

// ReadContainer(exe): the records, read by the shared walk.
WalkedContainer ReadContainer(const writer::Bytes& exe);

// ByKey(tree, files): the files of a tree by key.
void ByKey(const Tree& tree, std::map<std::string, const TreeFile*>* files);

// Skeleton(tree): the folders that hold a file of the tree, directly or
// below, by key, with their code page 932 paths; the top is not one.
std::map<std::string, std::string> Skeleton(const Tree& tree);

// FolderKeys(tree): the keys of every folder of the tree below its top.
std::set<std::string> FolderKeys(const Tree& tree);

}  // namespace mkupdate

#endif
