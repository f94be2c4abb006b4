// Printing a listing on stdout: as text for a person, or as one JSON object.
#ifndef MKUPDATE_LIST_PRINT_H
#define MKUPDATE_LIST_PRINT_H

#include <string>

#include "list/listing.h"

namespace mkupdate {

// PrintText(path, listing): the listing for a person.
void PrintText(const std::string& path, const Listing& l);

// PrintJson(path, listing): the listing as one JSON object.
void PrintJson(const std::string& path, const Listing& l);

}  // namespace mkupdate

#endif
