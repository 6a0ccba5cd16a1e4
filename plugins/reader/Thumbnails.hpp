#pragma once
// Thumbnails: their names and sizes, the PNG files kept per document in the
// reader's own cache folder, and a bounded memory cache.
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "PageRenderer.hpp"

namespace ltn {

// "0000003-0144x0144" for page 3 in a 144 × 144 box.
std::string thumbName(int page, int boxWidth, int boxHeight);

struct ThumbSize {
    int width = 0, height = 0;  // pixels
};
// The page fitted into the box (points), each side rounded down to even,
// then in pixels at `scale`.
ThumbSize thumbSize(PageSize page, int boxWidth, int boxHeight, double scale);

// True for an 8-4-4-4-12 hexadecimal name: the only folders the reader makes
// in its cache.
bool isGUIDName(std::string_view name);

// PNG files under <root>/<GUID>/<name>.png.
class ThumbnailFiles {
public:
    ThumbnailFiles(std::filesystem::path root, std::string guid);
    std::filesystem::path pathFor(const std::string& name) const;
    // The decoded PNG; a file that does not decode is removed so that it is
    // drawn again.
    CairoSurfacePtr load(const std::string& name) const;
    // Written to a temporary name and renamed into place.
    bool save(const std::string& name, cairo_surface_t* surface) const;
    // Marks the folder as used now (purge spares recent folders).
    void touch() const;

private:
    std::filesystem::path folder_;
};

// Removes document folders not used for `maxAgeSeconds`; only GUID-named
// folders directly under `root` are ever touched.
int purgeThumbnailFolders(const std::filesystem::path& root, double maxAgeSeconds);

// A least-recently-used map whose entries have a cost; the total stays
// under the cap. Thread-safe.
template <typename T>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}
    std::optional<T> get(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->value;
    }
    void put(const std::string& key, T value, std::size_t cost) {
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            total_ -= it->second->cost;
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.push_front({key, std::move(value), cost});
        index_[key] = order_.begin();
        total_ += cost;
        while (total_ > capacity_ && order_.size() > 1) {
            total_ -= order_.back().cost;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }
    void clear() {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
        total_ = 0;
    }
    std::size_t totalCost() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

private:
    struct Entry {
        std::string key;
        T value;
        std::size_t cost;
    };
    mutable std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
    std::size_t capacity_;
    std::size_t total_ = 0;
};

}  // namespace ltn
