#pragma once
// Link areas of a page and what a link or an outline entry leads to: a page
// of the document, a URL, or nothing.
#include <optional>
#include <string>
#include <vector>

#include "PageTransform.hpp"
#include "PdfSource.hpp"

typedef struct _PopplerDest PopplerDest;
typedef union _PopplerAction PopplerAction;

namespace ltn {

struct LinkTarget {
    int page = 0;     // 1-based, when the link leads into the document
    std::string url;  // when it leads outside

    bool empty() const { return page < 1 && url.empty(); }
    // How the page's link handlers see it: the URL, or the page in decimal.
    std::string text() const { return page >= 1 ? std::to_string(page) : url; }
};

// An area in page space (top-left origin, upright page).
struct LinkArea {
    double x = 0, y = 0, width = 0, height = 0;
    LinkTarget target;
    // Left and top edges inside, right and bottom edges outside.
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

enum class UriKind { PageLink, OutlineEntry };

// A destination's page, named destinations looked up; 0 for none.
int destinationPage(PopplerDocument* document, const PopplerDest* dest);
// GoTo and URI actions; everything else leads nowhere.
LinkTarget actionTarget(PopplerDocument* document, const PopplerAction* action, UriKind kind);
// A URI from the document as an absolute URL; page links get percent escapes
// for the characters URLs may not hold. Nothing when it does not parse.
std::optional<std::string> linkURL(const std::string& uri, UriKind kind);

PageSize pageSize(PopplerPage* page);
// The page's links, topmost (latest in the page's list) first.
std::vector<LinkArea> pageLinks(PopplerDocument* document, PopplerPage* page);
// The first area holding the point (page space).
const LinkArea* hitTest(const std::vector<LinkArea>& links, double x, double y);

}  // namespace ltn
