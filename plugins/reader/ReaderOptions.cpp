/*
 * Looks up one- or two-level option paths and reads them leniently, so a missing key or a wrong
 * type gives false or nothing, not an error.
 */
#include "ReaderOptions.hpp"

namespace ltn {

// The result points into `options`, so it must not outlive it.
static const Value* lookUp(const Value& options, const char* key, const char* subKey) {
    if (!options.is_object()) return nullptr;
    auto it = options.find(key);
    if (it == options.end()) return nullptr;
    if (!subKey) return &*it;
    if (!it->is_object()) return nullptr;
    auto sub = it->find(subKey);
    return sub == it->end() ? nullptr : &*sub;
}

bool optionIsTrue(const Value& options, const char* key, const char* subKey) {
    const Value* v = lookUp(options, key, subKey);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    // Text never counts as true, not even "true".
    return false;
}

std::optional<std::string> optionText(const Value& options, const char* key, const char* subKey) {
    const Value* v = lookUp(options, key, subKey);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace ltn
