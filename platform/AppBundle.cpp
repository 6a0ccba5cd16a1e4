/*
 * Builds one dictionary of bundle keys from two files and answers look-ups from it. The
 * constructor parses config.xml through an event delegate, then lays the converted Info.plist over
 * the result, so the order of these two steps decides which file wins. No method changes the
 * dictionary afterwards: the string, name and identifier getters read it and supply fallbacks.
 * Resource look-ups depend on the root folder alone.
 */
#include "AppBundle.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "Base64.hpp"
#include "PathConfinement.hpp"
#include "WholeFile.hpp"
#include "XmlEventParser.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr to void own a plist tree. Freeing the root frees its children too, so nodes
// reached from it must not be freed separately.
struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

Value plistToValue(plist_t node, int depth) {
    // The root is depth 0, and a node nested deeper than kMaxJsonDepth becomes null, which bounds
    // the recursion.
    if (!node || depth > kMaxJsonDepth) return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Stored as two's complement: negative integers come back as large values.
        return static_cast<std::int64_t>(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        // The library hands out a heap copy that has to be freed here; if it sets none, the text
        // is empty.
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return text;
    }
    case PLIST_DATA: {
        char* data = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        Bytes bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length);
        std::free(data);
        return Value::binary(std::move(bytes));
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return static_cast<double>(sec) + usec / 1e6;  // seconds since 2001-01-01
    }
    case PLIST_ARRAY: {
        Value out = Value::array();
        const std::uint32_t n = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(plistToValue(plist_array_get_item(node, i), depth + 1));
        return out;
    }
    case PLIST_DICT: {
        Value out = Value::object();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // A null item marks the end. Each key is a heap copy to free every round, while the items
        // still belong to the dictionary.
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            out[key ? key : ""] = plistToValue(item, depth + 1);
            std::free(key);
        }
        std::free(it);
        return out;
    }
    default: return nullptr;
    }
}

// Bundle keys from config.xml's widget element and its <name> child.
class WidgetReader : public XmlParserDelegate {
public:
    // Starts as an empty object, so the constructor can erase and merge keys even when no widget
    // element was found.
    Value info = Value::object();

    void didStartElement(const std::string& name, const XmlAttributes& attrs) override {
        ++depth_;
        if (depth_ == 1 && name == "widget") {
            inWidget_ = true;
            if (auto it = attrs.find("id"); it != attrs.end()) info["CFBundleIdentifier"] = it->second;
            if (auto it = attrs.find("version"); it != attrs.end()) {
                info["CFBundleShortVersionString"] = it->second;
                info["CFBundleVersion"] = it->second;
            }
            // Later entries win: version="1.2.0" build="7" gives CFBundleShortVersionString 1.2.0
            // and CFBundleVersion 7, and build also beats ios-CFBundleVersion.
            for (const char* buildKey : {"ios-CFBundleVersion", "build"}) {
                if (auto it = attrs.find(buildKey); it != attrs.end()) info["CFBundleVersion"] = it->second;
            }
        } else if (inWidget_ && depth_ == 2 && name == "name") {
            // Depth 2 limits this to direct children of the widget, so a name element deeper down
            // is ignored.
            readingName_ = true;
            name_.clear();
        }
    }
    void didEndElement(const std::string& name) override {
        if (readingName_ && name == "name") {
            readingName_ = false;
            const auto first = name_.find_first_not_of(" \t\r\n");
            const auto last = name_.find_last_not_of(" \t\r\n");
            // A blank name sets neither key, which leaves displayName() to its fallback; otherwise
            // "\n Demo \n" is stored as "Demo".
            if (first != std::string::npos) {
                const std::string trimmed = name_.substr(first, last - first + 1);
                info["CFBundleDisplayName"] = trimmed;
                info["CFBundleName"] = trimmed;
            }
        }
        --depth_;
    }
    void foundCharacters(std::string_view text) override {
        // Appends, because the text of one element may arrive in several pieces.
        if (readingName_) name_ += text;
    }

private:
    int depth_ = 0;
    bool inWidget_ = false;
    bool readingName_ = false;
    std::string name_;
};

// Accepts 1 to 200 ASCII letters, digits, dots, underscores and hyphens. Refusing a leading dot
// also rules out "." and "..", and a leading hyphen could be read as a command-line option.
bool isSafeIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 200 || id[0] == '.' || id[0] == '-') return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return isPlainFileName(id);
}

}  // namespace

std::optional<Value> readPropertyList(const fs::path& file) {
    const auto read = readWholeFile(file);
    if (!read.contents) return std::nullopt;
    const std::string& text = *read.contents;
    // The parser takes a 32-bit length, so a larger file would be cut short by the cast below.
    if (text.empty() || text.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    if (!root) return std::nullopt;
    // The returned Value holds its own copies, so the tree can be freed on return.
    std::unique_ptr<void, PlistDeleter> guard(root);
    return plistToValue(root, 0);
}

AppBundle::AppBundle(fs::path root) : root_(std::move(root)) {
    // Each fact from Info.plist when it has it, else from config.xml: an
    // Info.plist that only adds keys (URL types, say) keeps config.xml's
    // identity, and with it the application's data folders. A fact may have
    // several keys (a name, a version and its build); Info.plist giving one
    // of them gives the fact, so its own fallbacks hold.
    static constexpr std::array<std::array<const char*, 2>, 2> kFactsOfSeveralKeys{{
        {"CFBundleDisplayName", "CFBundleName"},
        {"CFBundleShortVersionString", "CFBundleVersion"},
    }};
    WidgetReader reader;
    parseXmlFile(root_ / "config.xml", reader);
    info_ = std::move(reader.info);
    if (auto plist = readPropertyList(root_ / "Info.plist"); plist && plist->is_object()) {
        for (const auto& keys : kFactsOfSeveralKeys) {
            // With version 1.0 in config.xml and just CFBundleShortVersionString 2.0 in
            // Info.plist, both old keys go. Otherwise CFBundleVersion would still say 1.0 beside
            // the new 2.0.
            if (std::none_of(keys.begin(), keys.end(), [&](const char* key) { return plist->contains(key); })) continue;
            for (const char* key : keys) info_.erase(key);
        }
        for (auto& [key, value] : plist->items()) info_[key] = std::move(value);
    }
}

std::optional<fs::path> AppBundle::pathForResource(std::string_view name, std::string_view subdirectory) const {
    std::string relative(subdirectory);
    // The slash is added only after a non-empty subdirectory; otherwise the relative path would
    // begin with one.
    if (!relative.empty()) relative += '/';
    relative += name;
    auto path = confinedPath(root_, relative);
    std::error_code ec;
    // The error_code overload reports a missing file without throwing; folders are refused as
    // well.
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return path;
}

std::string AppBundle::infoString(const std::string& key, const std::string& fallback) const {
    // A value of another type, such as an integer version, gives the fallback, but an empty string
    // is returned as it is.
    if (auto it = info_.find(key); it != info_.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

std::string AppBundle::identifier() const {
    const std::string id = infoString("CFBundleIdentifier");
    // An unusable identifier is replaced whole, not repaired, so the result meets the plain file
    // name rule of AppPaths.
    return isSafeIdentifier(id) ? id : kDefaultIdentifier;
}

std::string AppBundle::displayName() const {
    std::string name = infoString("CFBundleDisplayName");
    if (name.empty()) name = infoString("CFBundleName");
    return name.empty() ? "Lanthorn" : name;
}

}  // namespace ltn
