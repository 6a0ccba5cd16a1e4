#pragma once
// The full-window player: video frames (or, for audio, the background
// colour and image) with a control bar. Keys: space plays and pauses, the
// arrow keys seek, f fills the screen; Escape is the presenter's (it
// dismisses the screen).
#include <functional>
#include <memory>
#include <string>

#include "MediaOptions.hpp"
#include "MediaPipeline.hpp"
#include "platform/NativeView.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

struct PlayerControls {
    std::function<void()> togglePlay;
    std::function<void(double)> seekBy;
    std::function<void()> close;
};

class PlayerScreen {
public:
    static constexpr double kSeekStepSeconds = 5;

    PlayerScreen(MediaKind kind, const PlayOptions& options, PlayerControls controls);
    ~PlayerScreen();
    PlayerScreen(const PlayerScreen&) = delete;
    PlayerScreen& operator=(const PlayerScreen&) = delete;

    NativeView* view() const;
    void showFrame(const VideoFrame& frame);
    // Encoded image bytes (PNG, JPEG...); undecodable ones are logged and left out.
    void setBackgroundImage(GBytes* bytes);
    void setPlaying(bool playing);
    void setTimes(double position, double duration);
    void setTitle(const std::string& title);
    // Puts the keyboard focus on the screen so its keys work.
    void focus();

    // The keys, as a key press would run them (also for tests).
    bool pressKey(unsigned keyval);
    int framesShown() const { return framesShown_; }
    bool hasBackgroundImage() const;

private:
    struct Widgets;
    std::unique_ptr<Widgets> widgets_;
    PlayerControls controls_;
    MediaColor background_;
    int framesShown_ = 0;
};

}  // namespace ltn
