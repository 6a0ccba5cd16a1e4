/*
 * Turns a ReaderState into the bytes of a binary keyed archive and back, and moves those bytes to
 * and from a file. Such an archive is a flat $objects array whose entries refer to one another by
 * index, called a UID. ArchiveWriter hands out the indexes when encoding, and deref follows them
 * when decoding. Bookmarks are packed into ranges on the way out and spread into single pages on
 * the way in. A wrong frame or root class makes decoding give nothing, while a missing or mistyped
 * value inside the root falls back to a default.
 */
#include "ReaderState.hpp"

#include <glib.h>
#include <plist/plist.h>

#include <memory>

#include "platform/GObjectPtr.hpp"
#include "platform/WholeFile.hpp"

namespace ltn {

namespace {

// plist_free releases a node with everything below it, so it is meant for the top of a tree. Nodes
// already put into a dictionary or array belong to that container.
struct PlistFree {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Index sets keep their ranges as (location, length) pairs of base-128
// numbers, seven bits a byte, low bits first.
void appendVarint(std::string& out, std::uint64_t value) {
    // The loop body runs before the test, so that 0 still writes one byte. The high bit says that
    // more bytes follow: 300 gives 0xAC (its low seven bits, 0x2C, plus 0x80) and then 0x02.
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value);
}

// Moves pos past the bytes it used. The bytes 0xAC 0x02 give 0x2C + (2 << 7) = 44 + 256 = 300.
// Gives nothing when the input ends inside a number or when ten bytes pass without a final one.
std::optional<std::uint64_t> readVarint(const std::string& in, std::size_t& pos) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(in[pos++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

// Relies on the set being sorted and free of duplicates: a page either extends the last range or
// starts a new one. Pages 3, 4, 5 and 9 give (3, 3) and (9, 1), since 3 + 3 is 6 and not 9.
std::vector<std::pair<std::int64_t, std::int64_t>> rangesOf(const std::set<std::int64_t>& pages) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (std::int64_t page : pages) {
        if (!ranges.empty() && ranges.back().first + ranges.back().second == page) ++ranges.back().second;
        else ranges.emplace_back(page, 1);
    }
    return ranges;
}

// Builds the $objects array: index 0 is "$null"; every object added returns its UID.
class ArchiveWriter {
public:
    // With "$null" at index 0, the first object added gets UID 1.
    ArchiveWriter() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
    // The array takes ownership of the node, but the caller may go on filling it through its own
    // pointer, as encodeReaderState does with the root.
    std::uint64_t add(plist_t object) {
        plist_array_append_item(objects_, object);
        return plist_array_get_size(objects_) - 1;
    }
    // The first name is the class itself and the rest are its ancestors, nearest first. The list
    // must not be empty, because its first element is read.
    std::uint64_t addClass(std::initializer_list<const char*> classes) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$classname", plist_new_string(*classes.begin()));
        plist_t list = plist_new_array();
        for (const char* name : classes) plist_array_append_item(list, plist_new_string(name));
        plist_dict_set_item(dict, "$classes", list);
        return add(dict);
    }
    // Ownership passes to the caller, and the null pointer keeps the destructor from freeing the
    // array again. Nothing may be added afterwards.
    plist_t release() {
        plist_t objects = objects_;
        objects_ = nullptr;
        return objects;
    }
    ~ArchiveWriter() {
        if (objects_) plist_free(objects_);
    }

private:
    plist_t objects_;
};

// A date is an object of its own; the dates share one class entry, whose UID the caller passes in.
std::uint64_t addDate(ArchiveWriter& w, double seconds, std::uint64_t dateClass) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
    plist_dict_set_item(dict, "$class", plist_new_uid(dateClass));
    return w.add(dict);
}

// Follows a UID into $objects; other values are themselves.
plist_t deref(plist_t objects, plist_t value) {
    // The result is borrowed from the archive's tree and must not be freed. It is null for a
    // missing value or a UID beyond the array, so callers test it.
    if (!value || plist_get_node_type(value) != PLIST_UID) return value;
    std::uint64_t uid = 0;
    plist_get_uid_val(value, &uid);
    // Compared at full 64-bit width before the cast below, so a huge UID cannot wrap round to a
    // valid index.
    if (uid >= plist_array_get_size(objects)) return nullptr;
    return plist_array_get_item(objects, static_cast<std::uint32_t>(uid));
}

// Also takes a real number and drops its fraction, so 2.9 reads as 2. Other types, and null, give
// nothing.
std::optional<std::int64_t> integerOf(plist_t node) {
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_UINT) {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<std::int64_t>(v);
    }
    if (plist_get_node_type(node) == PLIST_REAL) {
        double v = 0;
        plist_get_real_val(node, &v);
        return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

std::optional<double> dateOf(plist_t objects, plist_t node) {
    node = deref(objects, node);
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_DICT) {
        plist_t time = plist_dict_get_item(node, "NS.time");
        if (time && plist_get_node_type(time) == PLIST_REAL) {
            double v = 0;
            plist_get_real_val(time, &v);
            return v;
        }
        // A whole number of seconds may be stored as an integer, so that form is read too.
        if (auto i = integerOf(time)) return static_cast<double>(*i);
    }
    return std::nullopt;
}

std::optional<std::string> stringOf(plist_t objects, plist_t node) {
    node = deref(objects, node);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    // libplist returns a copy that the caller must free, hence the move into a std::string first.
    plist_get_string_val(node, &text);
    std::string out = text ? text : "";
    free(text);
    return out;
}

// Understands both forms encodeReaderState writes: one range as NSLocation and NSLength, or
// several packed in NSRangeData. NSRangeCount is not consulted. A missing or mistyped entry gives
// an empty set.
std::set<std::int64_t> bookmarksOf(plist_t objects, plist_t node) {
    std::set<std::int64_t> pages;
    node = deref(objects, node);
    if (!node || plist_get_node_type(node) != PLIST_DICT) return pages;
    constexpr std::int64_t kMaxPages = 1 << 20;  // no document has more; a hostile file must not fill memory
    auto addRange = [&](std::int64_t location, std::int64_t length) {
        // The limit looks at the set itself, so it holds for the ranges together and not for one
        // at a time. A zero or negative length adds nothing.
        for (std::int64_t i = 0; i < length && pages.size() < kMaxPages; ++i) pages.insert(location + i);
    };
    auto location = integerOf(deref(objects, plist_dict_get_item(node, "NSLocation")));
    auto length = integerOf(deref(objects, plist_dict_get_item(node, "NSLength")));
    if (location && length) addRange(*location, *length);
    plist_t data = deref(objects, plist_dict_get_item(node, "NSRangeData"));
    if (data && plist_get_node_type(data) == PLIST_DATA) {
        char* bytes = nullptr;
        std::uint64_t size = 0;
        plist_get_data_val(data, &bytes, &size);
        std::string in(bytes ? bytes : "", bytes ? size : 0);
        free(bytes);
        std::size_t pos = 0;
        while (pos < in.size()) {
            auto loc = readVarint(in, pos);
            auto len = readVarint(in, pos);
            // A pair cut short ends the reading, and the ranges before it are kept.
            if (!loc || !len) break;
            addRange(static_cast<std::int64_t>(*loc), static_cast<std::int64_t>(*len));
        }
    }
    return pages;
}

}  // namespace

std::vector<char> encodeReaderState(const ReaderState& state) {
    ArchiveWriter w;
    // The root comes first so that it is UID 1, as the top entry says.
    plist_t root = plist_new_dict();
    // Added while still empty to claim its place; the keys set on root below still land in the
    // archive, because the array holds this very node.
    const std::uint64_t rootUid = w.add(root);
    const std::uint64_t dateClass = w.addClass({"NSDate", "NSObject"});

    // Text, dates and the index set become objects of their own and the root holds their UIDs,
    // while plain numbers sit in the root directly.
    plist_dict_set_item(root, "FileGUID", plist_new_uid(w.add(plist_new_string(state.fileGUID.c_str()))));
    plist_dict_set_item(root, "FileDate", plist_new_uid(addDate(w, state.fileDate, dateClass)));
    plist_dict_set_item(root, "PageCount", plist_new_uint(static_cast<std::uint64_t>(state.pageCount)));
    plist_dict_set_item(root, "PageNumber", plist_new_uint(static_cast<std::uint64_t>(state.pageNumber)));
    plist_dict_set_item(root, "FileSize", plist_new_uint(state.fileSize));
    plist_dict_set_item(root, "LastOpen", plist_new_uid(addDate(w, state.lastOpen, dateClass)));

    plist_t indexSet = plist_new_dict();
    const auto ranges = rangesOf(state.bookmarks);
    plist_dict_set_item(indexSet, "NSRangeCount", plist_new_uint(ranges.size()));
    // Pages 3 to 5 alone are written as location 3 and length 3. With page 9 added there are two
    // ranges, packed as the bytes 3, 3, 9, 1. Without bookmarks the range count of 0 stands alone.
    if (ranges.size() == 1) {
        plist_dict_set_item(indexSet, "NSLocation", plist_new_uint(static_cast<std::uint64_t>(ranges[0].first)));
        plist_dict_set_item(indexSet, "NSLength", plist_new_uint(static_cast<std::uint64_t>(ranges[0].second)));
    } else if (ranges.size() > 1) {
        std::string data;
        for (const auto& [location, length] : ranges) {
            appendVarint(data, static_cast<std::uint64_t>(location));
            appendVarint(data, static_cast<std::uint64_t>(length));
        }
        plist_dict_set_item(indexSet, "NSRangeData", plist_new_data(data.data(), data.size()));
    }
    const std::uint64_t indexSetClass = w.addClass({"NSMutableIndexSet", "NSIndexSet", "NSObject"});
    plist_dict_set_item(indexSet, "$class", plist_new_uid(indexSetClass));
    plist_dict_set_item(root, "Bookmarks", plist_new_uid(w.add(indexSet)));
    plist_dict_set_item(root, "$class", plist_new_uid(w.addClass({"ReaderDocument", "NSObject"})));

    // Owns whatever is attached below, so freeing it at the end of the function frees the whole
    // tree.
    PlistPtr archive(plist_new_dict());
    plist_dict_set_item(archive.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_dict_set_item(archive.get(), "$top", top);
    // The array leaves the writer here, so no w.add may come after this point.
    plist_dict_set_item(archive.get(), "$objects", w.release());

    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(archive.get(), &bin, &length);
    // The bytes are copied out before the buffer libplist allocated is freed.
    std::vector<char> out(bin, bin + length);
    free(bin);
    return out;
}

std::optional<ReaderState> decodeReaderState(const char* data, std::size_t size) {
    // The lower bound comes first because the header test reads eight bytes. The upper bound, 16
    // MiB, also lets the size fit the 32-bit length libplist takes.
    if (size < 8 || size > (1u << 24) || std::string_view(data, 8) != "bplist00") return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_bin(data, static_cast<std::uint32_t>(size), &parsed);
    // Takes ownership before the first check, so the early returns free the tree too. The nodes
    // fetched below are borrowed from it. Input that does not parse leaves a null pointer, which
    // the next line turns away.
    PlistPtr archive(parsed);
    if (!archive || plist_get_node_type(archive.get()) != PLIST_DICT) return std::nullopt;
    plist_t objects = plist_dict_get_item(archive.get(), "$objects");
    plist_t top = plist_dict_get_item(archive.get(), "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return std::nullopt;
    plist_t root = deref(objects, plist_dict_get_item(top, "root"));
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t rootClass = deref(objects, plist_dict_get_item(root, "$class"));
    // stringOf gives an empty optional when the name is missing, and that also compares unequal,
    // so a nameless class is refused as well.
    if (!rootClass || plist_get_node_type(rootClass) != PLIST_DICT ||
        stringOf(objects, plist_dict_get_item(rootClass, "$classname")) != "ReaderDocument")
        return std::nullopt;

    ReaderState state;
    auto guid = stringOf(objects, plist_dict_get_item(root, "FileGUID"));
    // Empty text counts as no GUID; fileGUID then stays empty and hadGUID tells the caller why.
    state.hadGUID = guid && !guid->empty();
    if (state.hadGUID) state.fileGUID = *guid;
    // A missing date becomes 0, the reference date itself. The page number below falls back to 1
    // because pages count from 1, and it is not compared with the page count here.
    state.fileDate = dateOf(objects, plist_dict_get_item(root, "FileDate")).value_or(0);
    state.lastOpen = dateOf(objects, plist_dict_get_item(root, "LastOpen")).value_or(0);
    state.pageCount = integerOf(deref(objects, plist_dict_get_item(root, "PageCount"))).value_or(0);
    state.pageNumber = integerOf(deref(objects, plist_dict_get_item(root, "PageNumber"))).value_or(1);
    state.fileSize =
        static_cast<std::uint64_t>(integerOf(deref(objects, plist_dict_get_item(root, "FileSize"))).value_or(0));
    state.bookmarks = bookmarksOf(objects, plist_dict_get_item(root, "Bookmarks"));
    return state;
}

// A failed read and a failed decode give the same empty result, so the caller cannot tell them
// apart.
std::optional<ReaderState> readReaderState(const std::filesystem::path& file) {
    const auto read = readWholeFile(file);
    if (!read.contents) return std::nullopt;
    return decodeReaderState(read.contents->data(), read.contents->size());
}

bool writeReaderState(const std::filesystem::path& file, const ReaderState& state) {
    const std::vector<char> bytes = encodeReaderState(state);
    // g_file_set_contents writes a temporary file, syncs it and renames it.
    return g_file_set_contents(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

}  // namespace ltn
