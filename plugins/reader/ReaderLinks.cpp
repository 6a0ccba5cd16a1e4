/*
 * Works out where the links and outline entries of a PDF lead and where the links lie on a page.
 * pageLinks turns poppler's mapping into top-left rectangles and asks actionTarget for each one's
 * target, which in turn uses destinationPage for jumps inside the document and linkURL for
 * addresses. A target that cannot be resolved stays empty instead of failing, and hitTest searches
 * the finished list.
 */
#include "ReaderLinks.hpp"

#include <poppler.h>

#include <memory>

#include "platform/Log.hpp"

namespace ltn {

namespace {

// Looked-up destinations belong to the caller and need poppler's own free function.
struct DestFree {
    void operator()(PopplerDest* d) const {
        if (d) poppler_dest_free(d);
    }
};

// Characters a URL may hold as they are; everything else is escaped.
constexpr const char* kAllowedInURL = "!#$&'()*+,/:;=?@[]~%-._";

}  // namespace

// Pages are 1-based here, and 0 stands for no destination. A direct destination has to lie between
// 1 and the page count.
int destinationPage(PopplerDocument* document, const PopplerDest* dest) {
    if (!dest) return 0;
    if (dest->type == POPPLER_DEST_NAMED) {
        if (!dest->named_dest) return 0;
        std::unique_ptr<PopplerDest, DestFree> found(poppler_document_find_dest(document, dest->named_dest));
        // A named destination that names another one is not followed.
        return found && found->type != POPPLER_DEST_NAMED ? std::max(found->page_num, 0) : 0;
    }
    if (dest->type == POPPLER_DEST_UNKNOWN) return 0;
    const int pages = poppler_document_get_n_pages(document);
    return dest->page_num >= 1 && dest->page_num <= pages ? dest->page_num : 0;
}

std::optional<std::string> linkURL(const std::string& uri, UriKind kind) {
    std::string text = uri;
    if (kind == UriKind::PageLink) {
        // `%` is among the allowed characters, so existing escapes are not escaped twice: "a
        // b%20c" becomes "a%20b%20c". With FALSE, bytes outside ASCII are escaped too.
        std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(uri.c_str(), kAllowedInURL, FALSE),
                                                         &g_free);
        text = escaped.get();
    } else {
        // Unsigned on purpose: where char is signed, such bytes would be negative and never reach
        // 0x80.
        for (unsigned char c : text)
            if (c >= 0x80) return std::nullopt;  // read as ASCII: such bytes do not parse
    }
    GError* error = nullptr;
    // Needs a scheme, so a bare "page.html" yields nothing. The ENCODED flag keeps the escapes as
    // written when the URI is turned back into text.
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    g_clear_error(&error);
    if (!parsed) return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> absolute(g_uri_to_string(parsed), &g_free);
    g_uri_unref(parsed);
    return std::string(absolute.get());
}

LinkTarget actionTarget(PopplerDocument* document, const PopplerAction* action, UriKind kind) {
    LinkTarget target;
    if (!action) return target;
    switch (action->type) {
    case POPPLER_ACTION_GOTO_DEST:
        target.page = destinationPage(document, action->goto_dest.dest);
        break;
    case POPPLER_ACTION_URI:
        if (action->uri.uri) {
            if (auto url = linkURL(action->uri.uri, kind)) target.url = *url;
            else if (kind == UriKind::PageLink)
                logf("%@ Bad URI '%@'", "-[ReaderContentPage annotationLinkTarget:]", action->uri.uri);
        }
        break;
    default:
        break;
    }
    return target;
}

PageSize pageSize(PopplerPage* page) {
    PageSize size;
    poppler_page_get_size(page, &size.width, &size.height);
    return size;
}

std::vector<LinkArea> pageLinks(PopplerDocument* document, PopplerPage* page) {
    std::vector<LinkArea> links;
    const PageSize size = pageSize(page);
    GList* mapping = poppler_page_get_link_mapping(page);
    // poppler hands the links last-first, already turned with the page and
    // moved by its crop box, with y measured from the bottom.
    for (GList* l = mapping; l; l = l->next) {
        auto* m = static_cast<PopplerLinkMapping*>(l->data);
        LinkArea area;
        // The corners are sorted first, so width and height cannot come out negative.
        const double x1 = std::min(m->area.x1, m->area.x2), x2 = std::max(m->area.x1, m->area.x2);
        const double y1 = std::min(m->area.y1, m->area.y2), y2 = std::max(m->area.y1, m->area.y2);
        area.x = x1;
        // Flips y to count from the top: on a page 792 high, an area from 700 to 720 starts at 72
        // and is 20 high.
        area.y = size.height - y2;
        area.width = x2 - x1;
        area.height = y2 - y1;
        area.target = actionTarget(document, m->action, UriKind::PageLink);
        links.push_back(std::move(area));
    }
    // Frees the actions as well, which is fine because each target holds its own copy of the URL.
    poppler_page_free_link_mapping(mapping);
    return links;
}

// Where areas overlap, the earlier one in the list wins. The result points into `links` and is
// valid only while that vector is unchanged.
const LinkArea* hitTest(const std::vector<LinkArea>& links, double x, double y) {
    for (const auto& link : links)
        if (link.contains(x, y)) return &link;
    return nullptr;
}

}  // namespace ltn
