/*
 * Flattens poppler's outline tree into a list in which a parent comes before its children, with
 * the level keeping the nesting. documentOutline starts the recursion at the top-level items, and
 * collect walks siblings in a loop and children by calling itself.
 */
#include "ReaderOutline.hpp"

#include <poppler.h>

#include <memory>

namespace ltn {

namespace {

struct IterFree {
    void operator()(PopplerIndexIter* i) const {
        if (i) poppler_index_iter_free(i);
    }
};
using IterPtr = std::unique_ptr<PopplerIndexIter, IterFree>;

struct ActionFree {
    void operator()(PopplerAction* a) const {
        if (a) poppler_action_free(a);
    }
};

void collect(PopplerDocument* document, PopplerIndexIter* iter, int level, const OutlineLimits& limits,
             std::vector<OutlineEntry>& out) {
    // Levels count from 0, so a maxDepth of 64 admits levels 0 to 63.
    if (level >= limits.maxDepth) return;
    do {
        // `out` is shared by all levels, so this caps the whole outline, not one branch.
        if (out.size() >= limits.maxEntries) return;
        std::unique_ptr<PopplerAction, ActionFree> action(poppler_index_iter_get_action(iter));
        // An item without a title is left out with everything under it
        // (poppler gives an absent title as an empty one).
        const std::string title = action && action->any.title ? trimmedTitle(action->any.title) : std::string();
        // In a do-while, `continue` still runs the condition, so the walk moves on to the next
        // sibling.
        if (title.empty()) continue;
        OutlineEntry entry;
        entry.title = title;
        entry.target = actionTarget(document, action.get(), UriKind::OutlineEntry);
        entry.level = level;
        out.push_back(std::move(entry));
        IterPtr child(poppler_index_iter_get_child(iter));
        if (child) collect(document, child.get(), level + 1, limits, out);
    } while (poppler_index_iter_next(iter));
}

}  // namespace

std::string trimmedTitle(std::string_view title) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = title.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // For "  Intro\n" first is 2 and the last is 6, giving a length of 5.
    return std::string(title.substr(first, title.find_last_not_of(kSpace) - first + 1));
}

std::vector<OutlineEntry> documentOutline(PopplerDocument* document, OutlineLimits limits) {
    std::vector<OutlineEntry> entries;
    if (!document) return entries;
    IterPtr root(poppler_index_iter_new(document));
    if (root) collect(document, root.get(), 0, limits, entries);
    return entries;
}

}  // namespace ltn
