// Mail and media figures against references measured in the same run (run
// it under Xvfb, as scripts/run-bench does):
//   base64   a 10 MB "base64:" attachment decoded and written into a mail
//            folder, against `base64 -d` of the same text into a file
//   first    a 10 s 1080p video from the play to its first frame on the
//            player's screen in a window already up (as in the host),
//            against `gst-launch-1.0 playbin` of the same file from its
//            start to PREROLLED (ximagesink, gstreamer1.0-x)
//   cpu      CPU time of playing the whole file, same pair
//
//   build/bench/media_bench [--runs N]
//   build/bench/media_bench --play URI   (the child the figures time;
//                                         --decode-only URI leaves the screen out)
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Url.hpp"
#include "plugins/email/MailAttachments.hpp"
#include "plugins/email/MailHandOff.hpp"
#include "plugins/media/MediaPipeline.hpp"
#include "plugins/media/PlayerScreen.hpp"

extern char** environ;

namespace {
using namespace ltn;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs.empty() ? 0 : xs[xs.size() / 2];
}

struct ChildRun {
    double firstMs = -1;  // to the marker line, -1 when it never came
    double reportedMs = -1;  // the number after the marker, when the child gives one
    double cpuMs = 0;     // user + system of the child
    int status = -1;
};

// Runs argv with stdout into a pipe; `marker` on a line stops the first clock.
ChildRun runChild(const std::vector<std::string>& args, const std::string& marker) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
        if (run.firstMs < 0 && pending.find(marker) != std::string::npos) run.firstMs = msSince(start);
    }
    close(out[0]);
    if (auto at = pending.find(marker); at != std::string::npos)
        run.reportedMs = std::atof(pending.c_str() + at + marker.size());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    return run;
}

// The child: the player's screen in a window, fed by the player's pipeline.
int playChild(const char* uri, bool withScreen) {
    if (!gtk_init_check() || !MediaPipeline::initializeGStreamer()) return 2;
    MainLoop::initialize();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    PlayerScreen screen(MediaKind::Video, PlayOptions{}, {});
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(screen.view()));
    gtk_window_present(GTK_WINDOW(window));
    // The host's GTK is up before any play: the clock starts at the play.
    // Mapped and painted (the renderer's first paint compiles its shaders),
    // then a second of quiet.
    while (!gtk_widget_get_mapped(window)) g_main_context_iteration(nullptr, TRUE);
    const auto shown = Clock::now();
    while (msSince(shown) < 1000)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    const auto start = Clock::now();
    bool done = false, first = true;
    MediaEvents events;
    events.onEnd = [&] { done = true; };
    events.onError = [&](const std::string& text) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        done = true;
    };
    events.onFrame = [&](const VideoFrame& frame) {
        if (withScreen) screen.showFrame(frame);
        if (first) {
            first = false;
            std::printf("FIRST FRAME %.1f\n", msSince(start));
            std::fflush(stdout);
        }
    };
    MediaPipeline pipeline(uri, MediaSinks{}, events);
    pipeline.play();
    while (!done) g_main_context_iteration(nullptr, TRUE);
    gtk_window_destroy(GTK_WINDOW(window));
    return first ? 1 : 0;
}

void base64Figures(int runs) {
    std::mt19937 random(7);
    Bytes bytes(10 * 1024 * 1024);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string text = base64Encode(bytes);
    const fs::path work = fs::temp_directory_path() / ("ltn-media-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    { std::ofstream(work / "in.b64", std::ios::binary) << text; }
    const std::string reference = "base64:attachment.bin//" + text;

    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        const std::size_t dataStart = reference.find("//") + 2;
        MailAttachment attachment{"attachment.bin", "application/octet-stream",
                                  decodeBase64Leniently(std::string_view(reference).substr(dataStart))};
        auto folder = createMailFolder(work / "tmp");
        const bool written = folder && writeAttachmentFiles(*folder, {attachment}).size() == 1;
        ours.push_back(msSince(start));
        if (!written || attachment.data != bytes) {
            std::printf("base64: the attachment came out wrong\n");
            return;
        }
        start = Clock::now();
        const std::string command = "base64 -d '" + (work / "in.b64").string() + "' > '" + (work / "out.bin").string() + "'";
        const ChildRun run = runChild({"sh", "-c", command}, "\x01never");
        if (run.status != 0) {
            std::printf("base64: the reference failed\n");
            return;
        }
        theirs.push_back(msSince(start));
    }
    fs::remove_all(work);
    std::printf("base64 10 MB attachment: %.1f ms, base64 -d %.1f ms, ratio %.2f (goal at most 2)\n", median(ours),
                median(theirs), median(ours) / median(theirs));
}

void playerFigures(const char* self, int runs) {
    const fs::path file = fs::temp_directory_path() / "ltn-media-bench-1080p.ogv";
    if (!fs::exists(file)) {
        std::printf("making a 10 s 1080p video (once) ...\n");
        std::fflush(stdout);
        const ChildRun made = runChild({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=250", "pattern=smpte", "!",
                                        "video/x-raw,width=1920,height=1080,framerate=25/1", "!", "theoraenc", "!", "oggmux",
                                        "!", "filesink", "location=" + file.string() + ".part"},
                                       "\x01never");
        if (made.status != 0) {
            std::printf("player: gst-launch-1.0 is missing (gstreamer1.0-tools)\n");
            return;
        }
        fs::rename(file.string() + ".part", file);
    }
    const std::string uri = fileURLFromPath(file);
    std::vector<double> ourFirst, refFirst, ourCpu, refCpu, decodeCpu;
    for (int i = 0; i < runs; ++i) {
        const ChildRun ours = runChild({self, "--play", uri}, "FIRST FRAME");
        const ChildRun ref = runChild({"gst-launch-1.0", "playbin", "uri=" + uri, "audio-sink=fakesink"}, "PREROLLED");
        if (ours.status != 0 || ref.status != 0 || ours.firstMs < 0 || ref.firstMs < 0) {
            std::printf("player: a run failed (ours %d, gst-launch %d)\n", ours.status, ref.status);
            return;
        }
        decodeCpu.push_back(runChild({self, "--decode-only", uri}, "FIRST FRAME").cpuMs);
        ourFirst.push_back(ours.reportedMs);
        refFirst.push_back(ref.firstMs);
        ourCpu.push_back(ours.cpuMs);
        refCpu.push_back(ref.cpuMs);
    }
    std::printf("first frame of 1080p (play to the screen in a running window; gst-launch-1.0 playbin from its start to "
                "PREROLLED): %.0f ms, %.0f ms, ratio %.2f (goal at most 1.2)\n",
                median(ourFirst), median(refFirst), median(ourFirst) / median(refFirst));
    std::printf("CPU over 10 s of 1080p: %.0f ms, gst-launch-1.0 playbin %.0f ms, ratio %.2f\n", median(ourCpu),
                median(refCpu), median(ourCpu) / median(refCpu));
    std::printf("  of which the pipeline to BGRA frames without the screen: %.0f ms\n", median(decodeCpu));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--play") == 0) return playChild(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "--decode-only") == 0) return playChild(argv[2], false);
    int runs = 3;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    base64Figures(runs);
    playerFigures(argv[0], runs);
    return 0;
}
