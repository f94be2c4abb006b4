// The folders of a record's target (RF_FOLDERS): made before a create
// record builds its file, removed when a delete record has left them empty.
#ifndef UPDATE_ENGINE_FOLDERS_H
#define UPDATE_ENGINE_FOLDERS_H

// MakeTargetFolders(): makes each folder of the target's path that the
// current record's directory string names, outermost first. A folder that
// exists already, or cannot be made, is passed over without a box: the open
// of UPDATE.TMP in it then decides.
void MakeTargetFolders();

// RemoveEmptiedFolders(): removes the folders of the target's path that the
// directory string names, deepest first, until one is not empty or cannot
// be removed. No box either way.
void RemoveEmptiedFolders();

#endif
