// The folders of the product trees as the records see them: which folders
// a version has, which of them hold files, where a file of one version
// stands at a folder of another, and the empty folders no record can make
// or remove.
#ifndef MKUPDATE_PLAN_FOLDERS_H
#define MKUPDATE_PLAN_FOLDERS_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "scan/tree_scan.h"

namespace mkupdate {

// SomeTreeLacks(trees, dir): whether a tree of trees has no folder dir
// (code page 932, "" the top, which every tree has).
bool SomeTreeLacks(const std::vector<Tree>& trees, const std::string& dir);

// FoldersWithFiles(tree): the folded paths of the folders that hold a file
// of the tree, directly or below; "" is the top.
std::set<std::string> FoldersWithFiles(const Tree& tree);

// FileKeys(tree): the tree's files by folded path, with their shown paths.
std::map<std::string, std::string> FileKeys(const Tree& tree);

// FolderClash(file, olds, oldFiles): why the new file cannot be written on
// some old tree ("" when it can): a folder of that tree stands at its name,
// or a file of that tree (oldFiles[k], FileKeys of olds[k]) at one of its
// folders. The records remove folders and files only after every other
// record, so neither can make way for it.
std::string FolderClash(const TreeFile& file, const std::vector<Tree>& olds,
                        const std::vector<std::map<std::string, std::string>>& oldFiles);

// EmptyFolderWarnings(olds, neu): one line for each folder that holds no
// file and that the versions do not share: a new one is not made, an old
// one stays, as the records make and remove folders only for their files.
std::vector<std::string> EmptyFolderWarnings(const std::vector<Tree>& olds, const Tree& neu);

}  // namespace mkupdate

#endif
