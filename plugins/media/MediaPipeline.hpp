#pragma once
// One playbin and its bus. Video frames come out of an appsink as BGRA
// bytes for the screen to show; end, failure and the title arrive on the
// main thread. Tests hand in their own sinks (fakesink) instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GBytes GBytes;
typedef struct _GstSample GstSample;

namespace ltn {

struct VideoFrame {
    int width = 0, height = 0, stride = 0;
    std::shared_ptr<GBytes> pixels;  // BGRA
};

struct MediaEvents {
    std::function<void()> onEnd;
    std::function<void(const std::string&)> onError;  // the player's text, maybe empty
    std::function<void(const std::string&)> onTitle;
    std::function<void(const VideoFrame&)> onFrame;
};

// Sinks for a pipeline; null takes the default (the frame appsink for
// video, the desktop's audio output).
struct MediaSinks {
    std::function<GstElement*()> makeVideoSink;
    std::function<GstElement*()> makeAudioSink;
};

class MediaPipeline {
public:
    // Initialises GStreamer once; false (with a log line) when it cannot.
    static bool initializeGStreamer();

    MediaPipeline(const std::string& uri, const MediaSinks& sinks, MediaEvents events);
    ~MediaPipeline();
    MediaPipeline(const MediaPipeline&) = delete;
    MediaPipeline& operator=(const MediaPipeline&) = delete;

    void play();
    void pause();
    bool isPlaying() const;
    // Relative and absolute seeks in seconds, clamped to the media.
    void seekBy(double seconds);
    void seekTo(double seconds);
    // Seconds; negative when not known yet.
    double position() const;
    double duration() const;
    bool hasEnded() const { return ended_; }

private:
    struct FrameSlot;
    static void offerSample(GstSample* sample, const std::shared_ptr<FrameSlot>& slot);
    static int busMessage(void* bus, void* message, void* self);
    void handleMessage(void* message);

    GstElement* playbin_ = nullptr;
    unsigned busWatch_ = 0;
    MediaEvents events_;
    std::shared_ptr<FrameSlot> frames_;
    bool wantPlaying_ = false;
    bool ended_ = false;
};

}  // namespace ltn
