#pragma once
// The document's outline as the navigation screen lists it: entries in
// pre-order with their depth. The walk is bounded in depth and count, so a
// crafted outline can neither hang the reader nor exhaust its stack.
#include <string>
#include <vector>

#include "ReaderLinks.hpp"

namespace ltn {

struct OutlineEntry {
    std::string title;  // trimmed of white space (spaces, tabs, line breaks) at both ends
    LinkTarget target;
    int level = 0;
};

struct OutlineLimits {
    int maxDepth = 64;
    std::size_t maxEntries = 100000;
};

std::vector<OutlineEntry> documentOutline(PopplerDocument* document, OutlineLimits limits = {});

// Trims spaces, tabs and line breaks.
std::string trimmedTitle(std::string_view title);

}  // namespace ltn
