/*
 * Plays one URI through a GStreamer playbin and reports back through the MediaEvents callbacks.
 * Decoded frames travel from the streaming thread through a shared FrameSlot to the main thread,
 * while end, error and title messages come by the bus watch. The slot is shared because the sink
 * and posted wake-ups can outlive the pipeline object. Without a playbin the object still exists:
 * play reports an error, and the other controls do nothing to the media.
 */
#include "MediaPipeline.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "MediaLocation.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {
namespace {

struct GBytesUnref {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};

// The buffer's bytes without a copy: it stays mapped (and referenced) for
// as long as the texture made of it lives.
GBytes* mappedBytes(GstBuffer* buffer) {
    struct Mapped {
        GstBuffer* buffer;
        GstMapInfo map;
    };
    // On the heap because the unmap needs the same GstMapInfo later, when the last reference to
    // the bytes goes.
    auto* mapped = new Mapped{gst_buffer_ref(buffer), {}};
    // A failed map gives back the buffer reference here, since the free function below will not
    // run; the caller gets null and skips the frame.
    if (!gst_buffer_map(mapped->buffer, &mapped->map, GST_MAP_READ)) {
        gst_buffer_unref(mapped->buffer);
        delete mapped;
        return nullptr;
    }
    return g_bytes_new_with_free_func(
        mapped->map.data, mapped->map.size,
        [](gpointer data) {
            auto* m = static_cast<Mapped*>(data);
            gst_buffer_unmap(m->buffer, &m->map);
            gst_buffer_unref(m->buffer);
            delete m;
        },
        mapped);
}

// The desktop's audio output. autoaudiosink opens it on a streaming thread
// and, on a machine without one, plays into a clock-driven fake sink
// instead of failing.
GstElement* defaultAudioSink() { return gst_element_factory_make("autoaudiosink", nullptr); }

}  // namespace

// The newest decoded frame, handed to the main thread one at a time so a
// slow screen drops frames instead of queueing them.
struct MediaPipeline::FrameSlot {
    // Guards latest, posted and alive. deliver is set before the sink callbacks are installed and
    // is afterwards read on the main thread, outside the lock.
    std::mutex mutex;
    std::optional<VideoFrame> latest;
    // True from the post until deliverLatest runs, so at most one wake-up is waiting. If frames A,
    // B and C arrive in that time, A posts, B and C replace it, and only C is shown.
    bool posted = false;
    bool alive = true;
    std::function<void(const VideoFrame&)> deliver;

    // Streaming thread: keeps `frame` as the newest and wakes the main
    // thread unless a wake-up is on its way.
    static void offer(const std::shared_ptr<FrameSlot>& slot, VideoFrame frame) {
        std::lock_guard lock(slot->mutex);
        slot->latest = std::move(frame);
        if (slot->posted) return;
        slot->posted = true;
        // The lambda holds its own reference, so the slot is still there if the pipeline is
        // destroyed before the main loop gets to it.
        MainLoop::post([slot] { slot->deliverLatest(); });
    }

    void deliverLatest() {
        std::optional<VideoFrame> frame;
        {
            std::lock_guard lock(mutex);
            // Cleared under the same lock that takes the frame, so a frame offered just afterwards
            // posts a new wake-up instead of being stranded.
            posted = false;
            if (!alive) return;
            frame = std::move(latest);
            // Moving from an optional leaves it engaged, so it is emptied explicitly.
            latest.reset();
        }
        // Runs without the lock, so a slow handler does not hold up the streaming thread in offer.
        if (frame && deliver) deliver(*frame);
    }
};

// Streaming thread: a decoded sample as a frame for the screen; takes the sample.
void MediaPipeline::offerSample(GstSample* sample, const std::shared_ptr<FrameSlot>& slot) {
    if (!sample) return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer) {
        if (GBytes* pixels = mappedBytes(buffer)) {
            VideoFrame frame;
            frame.width = GST_VIDEO_INFO_WIDTH(&info);
            frame.height = GST_VIDEO_INFO_HEIGHT(&info);
            // Rows may be padded, so the stride is taken from the video info and not worked out
            // from the width.
            frame.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
            frame.pixels.reset(pixels, GBytesUnref());
            // The texture will read stride times height bytes, so a smaller buffer is dropped. At
            // 640x360 with a stride of 2560 that is 921600 bytes.
            if (g_bytes_get_size(pixels) >= static_cast<gsize>(frame.stride) * frame.height)
                FrameSlot::offer(slot, std::move(frame));
        }
    }
    // The pixels survive this, because mappedBytes took its own reference to the buffer.
    gst_sample_unref(sample);
}

bool MediaPipeline::initializeGStreamer() {
    // A local static runs its initialiser once, even with several threads calling; a failure is
    // remembered too and not tried again.
    static const bool ready = [] {
        GError* error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error)) return true;
        logf("ERROR GStreamer could not start: %@", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return false;
    }();
    return ready;
}

MediaPipeline::MediaPipeline(const std::string& uri, const MediaSinks& sinks, MediaEvents events)
    : events_(std::move(events)), frames_(std::make_shared<FrameSlot>()) {
    if (!initializeGStreamer()) return;
    // HLS: 1.22's own demuxer (hlsdemux2, plugins-good) works only in playbin3.
    const bool hls = isHlsURI(uri);
    playbin_ = gst_element_factory_make(hls ? "playbin3" : "playbin", nullptr);
    if (!playbin_) {
        logLine("ERROR GStreamer has no playbin");
        return;
    }
    // Turns the floating reference of a new element into one this object owns, which the
    // destructor gives back.
    gst_object_ref_sink(playbin_);
    g_object_set(playbin_, "uri", uri.c_str(), nullptr);

    // A sink supplied by the caller, when not null, bypasses the frame slot, so onFrame is not
    // called for it.
    GstElement* video = sinks.makeVideoSink ? sinks.makeVideoSink() : nullptr;
    if (!video) {
        video = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRA");
        // Holds at most two frames and drops the oldest when full, so decoding does not wait for
        // the screen; sync releases frames at their time on the clock.
        g_object_set(video, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
        gst_caps_unref(caps);
        frames_->deliver = events_.onFrame;
        GstAppSinkCallbacks callbacks{};
        // The preroll frame shows at once (also when paused after a seek).
        callbacks.new_preroll = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
            offerSample(gst_app_sink_pull_preroll(sink), *static_cast<std::shared_ptr<FrameSlot>*>(data));
            return GST_FLOW_OK;
        };
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
            offerSample(gst_app_sink_pull_sample(sink), *static_cast<std::shared_ptr<FrameSlot>*>(data));
            return GST_FLOW_OK;
        };
        // The sink gets a heap copy of the shared pointer as its data, so the slot lives as long
        // as the callbacks do; the last argument deletes that copy.
        gst_app_sink_set_callbacks(GST_APP_SINK(video), &callbacks, new std::shared_ptr<FrameSlot>(frames_),
                                   [](gpointer data) { delete static_cast<std::shared_ptr<FrameSlot>*>(data); });
    }
    GstElement* audio = sinks.makeAudioSink ? sinks.makeAudioSink() : defaultAudioSink();
    g_object_set(playbin_, "video-sink", video, "audio-sink", audio, nullptr);

    GstBus* bus = gst_element_get_bus(playbin_);
    // The watch holds a bare pointer to this object, so the destructor has to remove it.
    busWatch_ = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&MediaPipeline::busMessage), this);
    gst_object_unref(bus);
}

MediaPipeline::~MediaPipeline() {
    {
        std::lock_guard lock(frames_->mutex);
        // Set first, so a wake-up already posted finds the slot dead and does not call into a
        // screen that may be gone.
        frames_->alive = false;
    }
    if (busWatch_) g_source_remove(busWatch_);
    if (playbin_) {
        // GStreamer wants an element in the NULL state before its last reference goes; this also
        // stops the streaming threads.
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
    }
}

int MediaPipeline::busMessage(void*, void* message, void* self) {
    static_cast<MediaPipeline*>(self)->handleMessage(message);
    // Touches no member, as the handler may have deleted the object. In that case the destructor
    // has already removed the watch, and this value no longer matters.
    return G_SOURCE_CONTINUE;
}

// The event handlers may destroy this pipeline: each is the last thing done.
void MediaPipeline::handleMessage(void* raw) {
    GstMessage* message = static_cast<GstMessage*>(raw);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        // Both flags are set before the callback, so the handler sees the final state, and the
        // next play starts again from the beginning.
        ended_ = true;
        wantPlaying_ = false;
        if (events_.onEnd) events_.onEnd();
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        // Copied out because the GError is freed before the handler runs.
        const std::string text = error && error->message ? error->message : "";
        if (debug) logf("Playback error detail: %@", debug);
        if (error) g_error_free(error);
        g_free(debug);
        wantPlaying_ = false;
        if (events_.onError) events_.onError(text);
        break;
    }
    case GST_MESSAGE_TAG: {
        GstTagList* tags = nullptr;
        gst_message_parse_tag(message, &tags);
        gchar* title = nullptr;
        if (tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &title) && title && *title && events_.onTitle) {
            // Title and tag list are released before the callback, which may destroy the pipeline;
            // missing and empty titles are not reported.
            const std::string text = title;
            g_free(title);
            gst_tag_list_unref(tags);
            events_.onTitle(text);
            break;
        }
        g_free(title);
        if (tags) gst_tag_list_unref(tags);
        break;
    }
    default:
        break;
    }
}

void MediaPipeline::play() {
    if (!playbin_) {
        if (events_.onError) events_.onError("GStreamer is not available");
        return;
    }
    // Records what was asked for, not what the pipeline has reached, because state changes finish
    // later on other threads.
    wantPlaying_ = true;
    if (ended_) {
        ended_ = false;
        seekTo(0);
    }
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
}

void MediaPipeline::pause() {
    wantPlaying_ = false;
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_PAUSED);
}

bool MediaPipeline::isPlaying() const { return wantPlaying_; }

double MediaPipeline::position() const {
    gint64 at = 0;
    if (!playbin_ || !gst_element_query_position(playbin_, GST_FORMAT_TIME, &at)) return -1;
    return static_cast<double>(at) / GST_SECOND;
}

double MediaPipeline::duration() const {
    gint64 length = 0;
    if (!playbin_ || !gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length) || length < 0) return -1;
    return static_cast<double>(length) / GST_SECOND;
}

void MediaPipeline::seekBy(double seconds) {
    const double now = position();
    // Does nothing while the position is unknown, since there is no point to count from.
    if (now >= 0) seekTo(now + seconds);
}

void MediaPipeline::seekTo(double seconds) {
    if (!playbin_) return;
    double target = std::max(0.0, seconds);
    const double length = duration();
    // Clamped at the far end only when the length is known. In a 60 second clip, 58 plus 5 becomes
    // 60, and 3 minus 5 was already raised to 0.
    if (length > 0) target = std::min(target, length);
    // The flush discards queued data so the jump shows at once; the key unit flag lands on a
    // keyframe, which can lie a little away from the target.
    gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                            static_cast<gint64>(target * GST_SECOND));
}

}  // namespace ltn
