#pragma once
// Plays a video or an audio stream full-window (playVideo, playAudio) and
// pauses it (stopAudio). The end of playback answers the latest play or
// stop command: Ok(true) when the player closes itself, Error(text) when
// playback failed, nothing when it stays open. A player the user closes
// (Escape, the close button) answers Ok(false). A new play of either kind
// first closes the previous player, without an answer.
#include <memory>
#include <set>
#include <string>

#include "MediaOptions.hpp"
#include "MediaPipeline.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class PlayerScreen;

class StreamingMedia : public LTNPlugin {
    LTN_PLUGIN_CLASS(StreamingMedia)

public:
    static constexpr const char* kFinishLog = "Playback did finish with auto close being %d, and error message being %@";
    static constexpr const char* kFailedLog = "Playback failed: %@";
    static constexpr const char* kCleanupLog = "Clean up called";
    static constexpr const char* kDesktopOptionLog = "Option '%@' has no effect on the desktop";

    explicit StreamingMedia(LTNWebViewEngineProtocol* engine);
    ~StreamingMedia() override;
    void dispose() override;
    void onReset() override;

    void playVideo(const CommandPtr& command);
    void playAudio(const CommandPtr& command);
    void stopAudio(const CommandPtr& command);

    // The sinks of the pipelines made from now on (tests play silently).
    void setSinks(MediaSinks sinks) { sinks_ = std::move(sinks); }
    // The current player, for tests and the screen.
    bool hasPlayer() const { return session_ != nullptr; }
    bool isPlaying() const;
    PlayerScreen* screen() const;
    void togglePlay();
    void seekBy(double seconds);
    // What the close button does: the presenter fades the screen out.
    void close();

private:
    struct Session;
    void play(const CommandPtr& command, MediaKind kind);
    void finish(const PlaybackEnd& end);
    void userClosed(unsigned generation);
    void startPlaying();
    void cleanup();
    void logDesktopOnlyOptions(const Value* options);
    void showTitle(const std::string& title);

    CommandPtr command_;  // the latest play or stop command: the end answers it
    std::unique_ptr<Session> session_;
    MediaSinks sinks_;
    std::set<std::string> loggedOptions_;
    unsigned generation_ = 0;
};

}  // namespace ltn
