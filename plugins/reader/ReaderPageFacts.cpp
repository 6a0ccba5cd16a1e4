/*
 * Caches page sizes and link areas by 1-based page number, filling each map when a page is first
 * asked for.
 */
#include "ReaderPageFacts.hpp"

#include <poppler.h>

namespace ltn {

PageSize ReaderPageFacts::sizeOf(int page) {
    auto it = sizes_.find(page);
    if (it != sizes_.end()) return it->second;
    PopplerPagePtr p(poppler_document_get_page(document_, page - 1));
    PageSize size = p ? pageSize(p.get()) : PageSize{};
    // A missing page is remembered too, as a zero size.
    sizes_[page] = size;
    return size;
}

// Never opens a page, and the fallback is not stored, so sizeOf still reads the real size later.
PageSize ReaderPageFacts::knownSizeOf(int page) const {
    auto it = sizes_.find(page);
    return it != sizes_.end() ? it->second : PageSize{612, 792};
}

const std::vector<LinkArea>& ReaderPageFacts::linksOf(int page) {
    auto it = links_.find(page);
    if (it != links_.end()) return it->second;
    PopplerPagePtr p(poppler_document_get_page(document_, page - 1));
    return links_[page] = p ? pageLinks(document_, p.get()) : std::vector<LinkArea>{};
}

}  // namespace ltn
