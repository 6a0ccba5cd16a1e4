/*
 * Answers bitmap requests in one pattern: join looks in the memory cache or adds the caller to the
 * waiters for that key, and only the first caller for a key queues work. The finished surface goes
 * through deliver, which caches it and posts the answer to the main loop. Thumbnails pass through
 * the load queue and, if no file is found, the work queue; whole pages and regions share the page
 * queue. The generation number ties a task to the time it was requested, and raising it makes
 * older tasks and answers void.
 */
#include "ThumbnailService.hpp"

#include <cmath>

#include "platform/MainLoop.hpp"

namespace ltn {

namespace {

// Bytes of pixels, row padding included, to match the cache's cap; a null surface costs nothing.
std::size_t costOf(cairo_surface_t* s) {
    return s ? static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s) : 0;
}

}  // namespace

SharedSurface shareSurface(CairoSurfacePtr surface) {
    // A shared_ptr built with a deleter calls it even for a null pointer, hence the test.
    return SharedSurface(surface.release(), [](cairo_surface_t* s) {
        if (s) cairo_surface_destroy(s);
    });
}

// Used only from their own queues, one task at a time.
struct ThumbnailService::Renderers {
    explicit Renderers(const std::shared_ptr<PdfSource>& source) : work(source), pages(source) {}
    PageRenderer work, pages;
};

// The service must be owned by a shared_ptr: deliver takes weak_from_this, and without such an
// owner no drawn or loaded answer would arrive.
ThumbnailService::ThumbnailService(std::shared_ptr<PdfSource> source, ThumbnailFiles files)
    : files_(std::move(files)), renderers_(std::make_unique<Renderers>(source)) {
    files_.touch();
}

ThumbnailService::~ThumbnailService() {
    cancelAll();
    // Queued work refers to the renderers: wait until the queues ran dry.
    std::mutex m;
    std::condition_variable cv;
    // Must equal the number of queues in the loop below, or the wait would end early or not at
    // all.
    int left = 3;
    for (SerialQueue* q : {&load_, &work_, &pages_})
        q->submit([&] {
            std::lock_guard lock(m);
            --left;
            // Notified while the lock is held, so the destructor cannot return and destroy cv
            // during the call.
            cv.notify_all();
        });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return left == 0; });
}

void ThumbnailService::cancelAll() {
    // Raised before the waiters are dropped, so an answer already posted for the old generation
    // cannot take the waiters of a new request with the same key. Dropped callbacks are not
    // called, not even with null.
    ++*generation_;
    memory_.clear();
    std::lock_guard lock(mutex_);
    pending_.clear();
}

// True means the caller has nothing to start: the bitmap was cached or is already being made. On
// false the caller must queue a task that ends in deliver, otherwise the key stays pending. A
// cached bitmap is also answered through the main loop, so the callback does not run inside the
// request.
bool ThumbnailService::join(const std::string& key, BitmapDone done) {
    if (auto hit = memory_.get(key)) {
        MainLoop::post([done = std::move(done), surface = *hit] { done(surface); });
        return true;
    }
    std::lock_guard lock(mutex_);
    auto [it, fresh] = pending_.try_emplace(key);
    it->second.push_back(std::move(done));
    return !fresh;  // someone is already making it
}

void ThumbnailService::deliver(const std::string& key, SharedSurface surface, std::uint64_t generation) {
    if (generation != *generation_) return;
    // A null surface is passed on to the waiters but not cached, so a failure is not remembered.
    if (surface) memory_.put(key, surface, costOf(surface.get()));
    std::weak_ptr<ThumbnailService> weak = weak_from_this();
    auto counter = generation_;
    MainLoop::post([weak, key, surface, generation, counter] {
        auto self = weak.lock();
        if (!self || generation != *counter) return;
        // The waiters are moved out and called after the lock is released: a callback may ask for
        // another bitmap, and join would then block on the same mutex.
        std::vector<BitmapDone> waiting;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->pending_.find(key);
            if (it == self->pending_.end()) return;
            waiting = std::move(it->second);
            self->pending_.erase(it);
        }
        for (auto& done : waiting) done(surface);
    });
}

void ThumbnailService::thumbnail(int pageNumber, int boxWidth, int boxHeight, double scale, BitmapDone done) {
    const std::string name = thumbName(pageNumber, boxWidth, boxHeight);
    const std::string key = name + "@" + std::to_string(scale);
    if (join(key, std::move(done))) return;
    const std::uint64_t generation = *generation_;
    auto counter = generation_;
    load_.submit([this, name, key, generation, counter, pageNumber, boxWidth, boxHeight, scale] {
        if (generation != *counter) return;
        // Scale 1 has no suffix. Page 3 in a 144 by 144 box at scale 2 has the file name
        // 0000003-0144x0144@2x, while the key in memory ends in the full scale text.
        const std::string fileName = name + (scale == 1 ? "" : "@" + std::to_string(static_cast<int>(scale)) + "x");
        if (CairoSurfacePtr cached = files_.load(fileName)) {
            deliver(key, shareSurface(std::move(cached)), generation);
            return;
        }
        work_.submit([this, fileName, key, generation, counter, pageNumber, boxWidth, boxHeight, scale] {
            // Checked again, since the request may have been cancelled while it waited in the
            // second queue.
            if (generation != *counter) return;
            PageRenderer& r = renderers_->work;
            const PageSize size = r.pageSize(pageNumber);
            const ThumbSize pixels = thumbSize(size, boxWidth, boxHeight, scale);
            CairoSurfacePtr surface =
                r.render(pageNumber, pixels.width, pixels.height, PageTransform::fit(size, pixels.width, pixels.height));
            // The result is ignored: if saving fails, the bitmap is still delivered and only has
            // to be drawn again another time.
            if (surface) files_.save(fileName, surface.get());
            // A failure still ends the production, so a later request tries again.
            deliver(key, shareSurface(std::move(surface)), generation);
        });
    });
}

void ThumbnailService::page(int pageNumber, double scale, BitmapDone done) {
    const std::string key = "page-" + std::to_string(pageNumber) + "@" + std::to_string(scale);
    if (join(key, std::move(done))) return;
    const std::uint64_t generation = *generation_;
    auto counter = generation_;
    pages_.submit([this, key, generation, counter, pageNumber, scale] {
        if (generation != *counter) return;
        PageRenderer& r = renderers_->pages;
        const PageSize size = r.pageSize(pageNumber);
        double s = scale;
        const double pixels = size.width * size.height * s * s;
        // The pixel count grows with the square of the scale, hence the root. A page of 612 by 792
        // points at scale 8 would take about 31.0 million pixels against a cap of 16.8 million, so
        // s becomes about 5.88. The key keeps the scale that was asked for.
        if (pixels > kMaxPagePixels) s *= std::sqrt(kMaxPagePixels / pixels);
        deliver(key, shareSurface(r.renderPage(pageNumber, s)), generation);
    });
}

void ThumbnailService::region(int pageNumber, double scale, int x, int y, int w, int h, BitmapDone done) {
    const std::string key = "region-" + std::to_string(pageNumber) + "@" + std::to_string(scale) + ":" + std::to_string(x) +
                            "," + std::to_string(y) + "," + std::to_string(w) + "x" + std::to_string(h);
    const std::uint64_t serial = ++*latestRegion_;
    if (join(key, std::move(done))) return;
    const std::uint64_t generation = *generation_;
    auto counter = generation_;
    auto latest = latestRegion_;
    pages_.submit([this, key, generation, counter, latest, serial, pageNumber, scale, x, y, w, h] {
        if (generation != *counter) return;
        if (serial != *latest) {
            deliver(key, nullptr, generation);  // superseded: ends without drawing
            return;
        }
        // The negative offsets bring pixel (x, y) of the scaled page to the corner of the bitmap,
        // so only w by h pixels are allocated however large the page is.
        deliver(key, shareSurface(renderers_->pages.render(pageNumber, w, h, PageTransform{scale, -double(x), -double(y)})),
                generation);
    });
}

}  // namespace ltn
