#pragma once
// Page bitmaps for the screens, made off the main thread: thumbnails (from
// the PNG cache on the load queue, else drawn on the work queue and saved)
// and whole pages at the display's resolution (the page queue). Each queue
// has its own renderer, so each thread reads its own PopplerDocument.
// Answers arrive on the main thread; those of a cancelled generation never do.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "PageRenderer.hpp"
#include "Thumbnails.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

using SharedSurface = std::shared_ptr<cairo_surface_t>;
using BitmapDone = std::function<void(SharedSurface)>;

class ThumbnailService : public std::enable_shared_from_this<ThumbnailService> {
public:
    // The memory cache's cap, in bytes of pixels.
    static constexpr std::size_t kMemoryCap = 64u << 20;
    // A whole-page bitmap larger than this is drawn at a lower resolution.
    static constexpr double kMaxPagePixels = 4096.0 * 4096.0;

    ThumbnailService(std::shared_ptr<PdfSource> source, ThumbnailFiles files);
    ~ThumbnailService();

    // A thumbnail of `page` fitted into a box of points at `scale`.
    void thumbnail(int page, int boxWidth, int boxHeight, double scale, BitmapDone done);
    // The whole page at `scale` pixels per point (capped in size).
    void page(int page, double scale, BitmapDone done);
    // The part of the page at `scale` from pixel (x, y), w × h pixels: where a
    // zoomed page is larger than one bitmap may be. A newer request makes the
    // older ones end without drawing (they answer null).
    void region(int page, double scale, int x, int y, int w, int h, BitmapDone done);
    // Drops every answer not yet delivered and empties the memory cache.
    void cancelAll();
    void emptyMemoryCache() { memory_.clear(); }
    std::size_t memoryCost() const { return memory_.totalCost(); }

private:
    struct Renderers;
    void deliver(const std::string& key, SharedSurface surface, std::uint64_t generation);
    bool join(const std::string& key, BitmapDone done);

    ThumbnailFiles files_;
    std::unique_ptr<Renderers> renderers_;
    SerialQueue load_, work_, pages_;
    BoundedCache<SharedSurface> memory_{kMemoryCap};
    std::mutex mutex_;
    std::map<std::string, std::vector<BitmapDone>> pending_;  // one production per key
    std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> latestRegion_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

SharedSurface shareSurface(CairoSurfacePtr surface);

}  // namespace ltn
