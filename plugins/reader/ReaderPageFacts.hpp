#pragma once
// The sizes and link areas of the pages the document screen shows, each read
// once from the main thread's document.
#include <map>
#include <vector>

#include "PageTransform.hpp"
#include "ReaderLinks.hpp"

namespace ltn {

class ReaderPageFacts {
public:
    explicit ReaderPageFacts(PopplerDocument* document) : document_(document) {}

    // Read on first use; zero for a page that is not there.
    PageSize sizeOf(int page);
    // The size read so far, else a US Letter page's.
    PageSize knownSizeOf(int page) const;
    const std::vector<LinkArea>& linksOf(int page);

private:
    PopplerDocument* document_;
    std::map<int, PageSize> sizes_;
    std::map<int, std::vector<LinkArea>> links_;
};

}  // namespace ltn
