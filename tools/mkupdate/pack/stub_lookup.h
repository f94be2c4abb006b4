// Where the maker finds the update executables it packs: beside its own
// executable, in the installed layout or in a build tree.
#ifndef MKUPDATE_STUB_LOOKUP_H
#define MKUPDATE_STUB_LOOKUP_H

#include <string>
#include <vector>

namespace mkupdate {

// The stub packed when --stub is not given.
const char DEFAULT_STUB_ARCH[] = "win32";

// StubCandidates(arch): the paths searched for the stub of arch ("win32" or
// "win64"), in order, relative to the folder D of the running executable:
//   D/../share/NAME/arch/update.exe   an installed prefix (bin/mkupdate)
//   D/arch/update.exe                 the release build tree
//   D/../arch/update.exe              the host build tree beside build/win32
// Empty when the executable's own path cannot be read.
std::vector<std::string> StubCandidates(const std::string& arch);

// ResolveStub(choice, path, error): the stub file for --stub's value: "" for
// the default, "win32" or "win64" for the stub of that name beside the
// maker, anything else a path as given. False with a message naming the
// places searched when no stub of that name exists.
bool ResolveStub(const std::string& choice, std::string* path, std::string* error);

}  // namespace mkupdate

#endif
