/*
 * Turns play commands into a session that holds one pipeline, an optional screen and a timer, and
 * turns the session's end into an answer. A play builds the whole session locally, then stores it
 * in session_; an HLS stream waits there for its playlist check before it starts. Pipeline ends
 * and failures come in through finish, user closes through userClosed, and both empty session_
 * before they answer command_. Callbacks that may arrive late carry a generation number and do
 * nothing when it no longer matches the session.
 */
#include "StreamingMedia.hpp"

#include <gtk/gtk.h>

#include "BackgroundImage.hpp"
#include "HlsCheck.hpp"
#include "MediaLocation.hpp"
#include "PlayerScreen.hpp"
#include "bridge/LTNLocalFiles.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"

namespace ltn {
namespace {

constexpr unsigned kTickMilliseconds = 250;

// Collects what mediaURI needs from the host. The scheme is lowercased here, so "App" is stored as
// "app".
MediaRoots mediaRootsOf(LTNPluginHost& host) {
    MediaRoots roots;
    roots.webRoot = host.roots().webRoot;
    if (const auto& scheme = host.appScheme()) {
        GCharPtr lower(g_ascii_strdown(scheme->c_str(), -1));
        roots.appScheme = lower.get();
    }
    // The lambda shares ownership of the file rules, so they stay valid for as long as a copy of
    // the roots exists.
    std::shared_ptr<const LTNLocalFiles> files = localFilesOf(host);
    roots.confinedLocalPath = [files](std::string_view text) { return files->localPathForPageArgument(text, false); };
    return roots;
}

}  // namespace

struct StreamingMedia::Session {
    // Number of the play that made this session. If play 2 is current when the dismissal of play 1
    // arrives, 1 != 2 and the callback is ignored.
    unsigned generation = 0;
    MediaKind kind = MediaKind::Video;
    PlayOptions options;
    std::unique_ptr<MediaPipeline> pipeline;
    std::unique_ptr<PlayerScreen> screen;
    guint ticker = 0;
    bool checking = false;  // an HLS stream's playlists are being read; nothing plays yet

    // Covers a session dropped with its timer still running. cleanup sets ticker to 0 after
    // removing it, so the same source is not removed twice.
    ~Session() {
        if (ticker) g_source_remove(ticker);
    }
};

StreamingMedia::StreamingMedia(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("playVideo", &StreamingMedia::playVideo);
    addAction("playAudio", &StreamingMedia::playAudio);
    addAction("stopAudio", &StreamingMedia::stopAudio);
}

// While the destructor runs, weak pointers to the plugin have expired, so a dismissal caused here
// cannot reach userClosed.
StreamingMedia::~StreamingMedia() { cleanup(); }

void StreamingMedia::dispose() {
    // cleanup finds the presenter through viewController(), so it runs before the base class
    // disposes.
    if (session_) cleanup();
    LTNPlugin::dispose();
}

// A new page has no callback to answer.
void StreamingMedia::onReset() {
    if (session_) cleanup();
}

void StreamingMedia::playVideo(const CommandPtr& command) { play(command, MediaKind::Video); }
void StreamingMedia::playAudio(const CommandPtr& command) { play(command, MediaKind::Audio); }

void StreamingMedia::stopAudio(const CommandPtr& command) {
    // Taking over command_ means the end of playback answers this stop, and the earlier play gets
    // no answer.
    command_ = command;
    if (session_ && session_->pipeline) {
        session_->pipeline->pause();
        if (session_->screen) session_->screen->setPlaying(false);
    }
}

bool StreamingMedia::isPlaying() const { return session_ && session_->pipeline && session_->pipeline->isPlaying(); }
PlayerScreen* StreamingMedia::screen() const { return session_ ? session_->screen.get() : nullptr; }

void StreamingMedia::togglePlay() {
    // During the playlist check a toggle must not start the stream, as that would bypass the
    // check.
    if (!session_ || session_->checking) return;
    if (session_->pipeline->isPlaying()) session_->pipeline->pause();
    else session_->pipeline->play();
    if (session_->screen) session_->screen->setPlaying(session_->pipeline->isPlaying());
}

void StreamingMedia::seekBy(double seconds) {
    if (session_) session_->pipeline->seekBy(seconds);
}

void StreamingMedia::close() {
    if (!session_) return;
    LTNPluginHost* host = viewController();
    LTNPresenter* presenter = host ? host->presenter() : nullptr;
    // Dismissing leads through onDismissed to userClosed. Without a presented screen nothing would
    // call back, so userClosed is called directly below.
    if (presenter && session_->screen && presenter->isPresented(session_->screen->view())) {
        presenter->dismiss(session_->screen->view());  // onDismissed answers
        return;
    }
    userClosed(session_->generation);
}

void StreamingMedia::logDesktopOnlyOptions(const Value* options) {
    if (!options || !options->is_object()) return;
    for (const char* key : {"orientation", "initFullscreen"}) {
        // A key is logged once per plugin instance; loggedOptions_ is not cleared between plays.
        if (!options->contains(key) || loggedOptions_.count(key)) continue;
        loggedOptions_.insert(key);
        logf(kDesktopOptionLog, key);
    }
}

void StreamingMedia::play(const CommandPtr& command, MediaKind kind) {
    // Whatever played before goes first, video or audio alike.
    if (session_) cleanup();
    command_ = command;
    LTNPluginHost* host = viewController();
    const std::string url = command->stringArgument(0);
    const Value* rawOptions = command->argumentPtr(1);
    logDesktopOnlyOptions(rawOptions);

    auto session = std::make_unique<Session>();
    session->generation = ++generation_;
    session->kind = kind;
    session->options = PlayOptions::parse(rawOptions ? *rawOptions : Value(), kind);

    const MediaRoots roots = host ? mediaRootsOf(*host) : MediaRoots{};
    const std::optional<std::string> uri = host ? mediaURI(url, roots) : std::nullopt;
    // No session is stored yet, so finish would return without answering. The error is sent
    // directly instead.
    if (!uri) {
        logf(kMediaNotFound, url);
        sendError(command, fmt(kMediaNotFound, url));
        return;
    }

    const unsigned generation = session->generation;
    MediaEvents events;
    // These handlers go through session_, so an event that arrives after cleanup has emptied it
    // has no effect.
    events.onEnd = [this] { finish({false, {}}); };
    events.onError = [this](const std::string& text) { finish({true, text}); };
    events.onTitle = [this](const std::string& title) { showTitle(title); };
    events.onFrame = [this](const VideoFrame& frame) {
        if (session_ && session_->screen) session_->screen->showFrame(frame);
    };
    session->pipeline = std::make_unique<MediaPipeline>(*uri, sinks_, std::move(events));

    LTNPresenter* presenter = host ? host->presenter() : nullptr;
    // Without a presenter or GTK the media still plays, only with no screen. That is why other
    // methods test screen before using it.
    if (presenter && gtk_is_initialized()) {
        PlayerControls controls;
        controls.togglePlay = [this] { togglePlay(); };
        controls.seekBy = [this](double seconds) { seekBy(seconds); };
        controls.close = [this] { close(); };
        session->screen = std::make_unique<PlayerScreen>(kind, session->options, std::move(controls));
        std::weak_ptr<LTNPlugin> weak = weak_from_this();
        LTNPresentOptions presentOptions;
        // The dismissal can come after the plugin is gone or after another play has begun; the
        // weak pointer covers the first case and the generation the second.
        presentOptions.onDismissed = [weak, generation] {
            if (auto self = std::static_pointer_cast<StreamingMedia>(weak.lock())) self->userClosed(generation);
        };
        presenter->present(session->screen->view(), std::move(presentOptions));
        session->screen->focus();
        if (kind == MediaKind::Audio && session->options.backgroundImage) {
            loadBackgroundImage(*session->options.backgroundImage, roots, [weak, generation](ImageBytes bytes) {
                auto self = std::static_pointer_cast<StreamingMedia>(weak.lock());
                if (!self || !self->session_ || self->session_->generation != generation || !bytes) return;
                if (self->session_->screen) self->session_->screen->setBackgroundImage(bytes.get());
            });
        }
    }
    // Refreshes the times four times a second. The callback holds a plain this pointer, so the
    // source must be removed before the plugin dies; cleanup does that.
    session->ticker = g_timeout_add(
        kTickMilliseconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<StreamingMedia*>(data);
            if (self->session_ && self->session_->screen)
                self->session_->screen->setTimes(self->session_->pipeline->position(), self->session_->pipeline->duration());
            return G_SOURCE_CONTINUE;
        },
        this);
    // From here on callbacks can find the player. It has to be stored before the playlist check or
    // startPlaying, since both work on session_.
    session_ = std::move(session);
    if (isHlsURI(*uri)) {
        // The stream starts only once its playlists name nothing but the web.
        session_->checking = true;
        std::weak_ptr<LTNPlugin> weak = weak_from_this();
        checkHlsReferences(*uri, [weak, generation](std::optional<std::string> refused) {
            auto self = std::static_pointer_cast<StreamingMedia>(weak.lock());
            // The user may have closed the player or started another one while the playlists were
            // read; then this result belongs to nobody.
            if (!self || !self->session_ || self->session_->generation != generation) return;
            self->session_->checking = false;
            if (refused) {
                logf(kHlsRefusedReference, *refused);
                // A refused reference takes the same path as a playback failure, so the page gets
                // an error and the pipeline is never started.
                self->finish({true, fmt(kHlsRefusedReference, *refused)});
                return;
            }
            self->startPlaying();
        });
        return;
    }
    startPlaying();
}

void StreamingMedia::startPlaying() {
    session_->pipeline->play();
    // session_ is tested again because an error raised during play() would run finish, which can
    // empty it.
    if (session_ && session_->screen) session_->screen->setPlaying(true);
}

void StreamingMedia::finish(const PlaybackEnd& end) {
    if (!session_) return;
    const bool autoClose = session_->options.shouldAutoClose;
    logf(kFinishLog, autoClose, end.failed ? (end.message.empty() ? kUnknownError : end.message) : "(null)");
    if (end.failed) logf(kFailedLog, end.message.empty() ? kUnknownError : end.message);
    // The decision is made before cleanup, while the session is still there. If the player stays
    // open, command_ is kept, so a later close can still answer it.
    EndDecision decision = decideEnd(end, autoClose);
    if (!decision.close) {
        if (session_->screen) session_->screen->setPlaying(false);
        return;
    }
    const CommandPtr command = command_;
    cleanup();
    if (decision.result && command) sendResult(std::move(*decision.result), command);
}

void StreamingMedia::userClosed(unsigned generation) {
    // A dismissal that cleanup itself caused finds session_ empty and stops here, which prevents a
    // second answer.
    if (!session_ || session_->generation != generation) return;
    const CommandPtr command = command_;
    cleanup();
    if (command) sendResult(LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, false), command);
}

void StreamingMedia::showTitle(const std::string& title) {
    if (!session_ || !session_->screen) return;
    session_->screen->setTitle(title);
}

void StreamingMedia::cleanup() {
    if (!session_) return;
    logLine(kCleanupLog);
    // Taken out first: dismissing runs onDismissed, which must find no player.
    std::unique_ptr<Session> session = std::move(session_);
    if (session->ticker) {
        g_source_remove(session->ticker);
        session->ticker = 0;
    }
    // Playback stops before the screen goes. The local session owns pipeline and screen until the
    // function returns, so both outlive the dismiss call.
    session->pipeline->pause();
    LTNPluginHost* host = viewController();
    LTNPresenter* presenter = host ? host->presenter() : nullptr;
    if (presenter && session->screen && presenter->isPresented(session->screen->view()))
        presenter->dismiss(session->screen->view());
}

}  // namespace ltn
