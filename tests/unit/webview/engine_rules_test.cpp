/*
 * Checks the engine's rules that need no running web view: the keyboard script for the page, the
 * origin derived from settings, the rewriting of file URLs onto that origin, the verdict on a
 * navigation, and whether a URL belongs to the app itself. An origin has two forms, a custom
 * scheme with a host or plain file mode, and the later tests use both to show how the answers
 * differ.
 */
#include <gtest/gtest.h>

#include "bridge/LTNSettings.hpp"
#include "platform/Url.hpp"
#include "support/TestSupport.hpp"
#include "webview/LTNWKWebViewEngine.hpp"
#include "webview/LTNWebViewEngineRules.hpp"

namespace ltn {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// The alternative engine tells the page about the keyboard plugin when the
// host can make it, whether or not config.xml maps it.
TEST(EngineRules, KeyboardFlagsFollowTheHostsPluginClasses) {
    const struct {
        bool keyboardClass;
        const char* preference;
        // Nothing means that no script is expected at all.
        std::optional<std::string> resizes;
    } cases[] = {
        {false, "", std::nullopt},
        {true, "", "true"},
        {true, R"(<preference name="KeyboardResize" value="false"/>)", "false"},
        {true, R"(<preference name="KeyboardResize" value="true"/>)", "true"},
    };
    for (const auto& c : cases) {
        test::TestApp app(std::string("<widget id=\"org.lanthorn.keyboardflags\">") + c.preference + "</widget>");
        if (c.keyboardClass)
            app.factory.registerPlugin("LTNFennelKeyboard", [](LTNWebViewEngineProtocol* e) {
                return std::make_shared<test::ProbePlugin>(e, "LTNFennelKeyboard");
            });
        const std::optional<std::string> script = keyboardFlagsScript(app.load());
        // Stops here on a mismatch, so the checks below can dereference both optionals.
        ASSERT_EQ(script.has_value(), c.resizes.has_value()) << c.preference;
        if (script) {
            // Only fragments are matched, which leaves the rest of the script free to change.
            EXPECT_NE(script->find("window.Fennel.keyboardPlugin=true"), std::string::npos);
            EXPECT_NE(script->find("keyboardResizes=" + *c.resizes), std::string::npos) << c.preference;
        }
    }
}

TEST(EngineRules, OriginFromPreferences) {
    struct Case {
        std::optional<std::string> scheme, hostname;
        bool fileMode;
        std::string assetsURL;
    } cases[] = {
        {std::nullopt, std::nullopt, true, ""},
        {"file", std::nullopt, true, ""},
        {"FILE", std::nullopt, true, ""},
        {"app", std::nullopt, false, "app://localhost"},
        {"https", std::nullopt, false, "app://localhost"},
        {"HTTP", "example.org", false, "app://example.org"},
        {"MyApp", std::nullopt, false, "myapp://localhost"},
        {"shop", "store.local", false, "shop://store.local"},
        {"bad scheme", std::nullopt, false, "app://localhost"},
        {"", std::nullopt, false, "app://localhost"},
    };
    for (const auto& c : cases) {
        LTNSettings settings;
        // Set only when the case has a value, since an unset scheme and an empty one lead to
        // different modes.
        if (c.scheme) settings.setLanthornSetting(*c.scheme, "scheme");
        if (c.hostname) settings.setLanthornSetting(*c.hostname, "hostname");
        const auto o = deriveEngineOrigin(settings);
        EXPECT_EQ(o.fileMode, c.fileMode) << c.scheme.value_or("(none)");
        EXPECT_EQ(o.assetsURL, c.assetsURL) << c.scheme.value_or("(none)");
    }
}

TEST(EngineRules, FileURLsMapOntoTheOrigin) {
    TempDir dir;
    dir.write("app/www/index.html", "i");
    dir.write("app/www/error.html", "e");
    dir.write("app/www/sub/page two.html", "p");
    dir.write("data/Documents/file.pdf", "d");
    dir.write("elsewhere/file.html", "x");
    const LTNEngineOrigin origin{false, "app", "localhost", "app://localhost"};
    LTNHostRoots c;
    c.webRoot = dir.path() / "app/www";
    // The query here must not leak into results: index.html maps to a URL that carries only the
    // query and fragment it came with.
    c.startPage = "index.html?x=1";
    c.startPageFile = fs::weakly_canonical(dir.path() / "app/www/index.html");
    c.dataRoots = {dir.path() / "data/Documents"};
    auto file = [&](const std::string& rel) { return fileURLFromPath(dir.path() / rel); };
    // Files under the web root map to their relative path, and those in a data folder to the
    // prefix plus their absolute path, percent-encoded. A file outside both and a web URL stay as
    // they are.
    struct Case {
        std::string url, expected;
    } cases[] = {
        {file("app/www/index.html"), "app://localhost/index.html"},
        {file("app/www/index.html") + "?q=1#top", "app://localhost/index.html?q=1#top"},
        {file("app/www/error.html") + "?error=a%20b", "app://localhost/error.html?error=a%20b"},
        {file("app/www/sub/page two.html"), "app://localhost/sub/page%20two.html"},
        {file("data/Documents/file.pdf"), "app://localhost/_app_file_" + percentEncodePath((dir.path() / "data/Documents/file.pdf").string())},
        {file("elsewhere/file.html"), file("elsewhere/file.html")},
        {"https://example.com/x", "https://example.com/x"},
    };
    for (const auto& k : cases) EXPECT_EQ(rewriteFileURL(k.url, origin, c), k.expected) << k.url;
    // A default-made origin has no assets URL to map onto, so the file URL comes back unchanged.
    EXPECT_EQ(rewriteFileURL(file("app/www/index.html"), LTNEngineOrigin{}, c), file("app/www/index.html"));
}

// A plugin with a fixed answer: true lets the load pass, false refuses it, and nothing means no
// opinion. The counter belongs to the test and must outlive the plugin.
class Decider : public LTNPlugin {
public:
    Decider(std::optional<bool> answer, int* asked) : LTNPlugin(nullptr), answer_(answer), asked_(asked) {}
    std::string_view className() const override { return "Decider"; }
    std::optional<bool> shouldOverrideLoadWithRequest(const LTNNavigationRequest&, LTNNavigationType) override {
        // Abstentions are not counted, so the total tells how many real answers were read before
        // the decision fell.
        if (answer_) ++*asked_;
        return answer_;
    }

private:
    std::optional<bool> answer_;
    int* asked_;
};

TEST(EngineRules, FirstRefusalWinsAndOwnPagesLoadWithoutAFilter) {
    using V = LTNNavigationVerdict;
    const LTNEngineOrigin origin{false, "app", "localhost", "app://localhost"};
    // Asking stops at the first false: true, false, true reads two answers and cancels. If at
    // least one plugin agrees and none refuses, the load is allowed. Without any opinion, file
    // URLs and the app's own origin load, and other URLs are cancelled and reported.
    struct Case {
        std::vector<std::optional<bool>> answers;
        std::string url;
        V verdict;
        int asked;
    } cases[] = {
        {{true, false, true}, "https://a/", V::Cancel, 2},
        {{true, std::nullopt, true}, "https://a/", V::Allow, 2},
        {{false}, "app://localhost/index.html", V::Cancel, 1},
        {{}, "file:///x.html", V::Allow, 0},
        {{std::nullopt}, "app://localhost/index.html", V::Allow, 0},
        {{}, "https://a/", V::CancelAndReportOpenedURL, 0},
        {{}, "other://localhost/", V::CancelAndReportOpenedURL, 0},
    };
    for (const auto& c : cases) {
        // Declared before the plugins that point to it, so it is destroyed after them.
        int asked = 0;
        std::vector<std::shared_ptr<LTNPlugin>> plugins;
        for (auto a : c.answers) plugins.push_back(std::make_shared<Decider>(a, &asked));
        LTNNavigationRequest request;
        request.url = c.url;
        EXPECT_EQ(decideNavigation(plugins, request, LTNNavigationType::LinkActivated, origin), c.verdict) << c.url;
        EXPECT_EQ(asked, c.asked) << c.url;
    }
}

TEST(EngineRules, OwnOriginForTheBridge) {
    TempDir dir;
    dir.write("www/index.html", "i");
    const LTNEngineOrigin scheme{false, "app", "localhost", "app://localhost"};
    const LTNEngineOrigin fileMode{};
    const fs::path www = dir.path() / "www";
    EXPECT_TRUE(isOwnOrigin("app://localhost/index.html?x#y", scheme, www));
    // Scheme and host are compared without regard to case.
    EXPECT_TRUE(isOwnOrigin("APP://LOCALHOST/", scheme, www));
    // An explicit port makes it another origin, though scheme and host match.
    EXPECT_FALSE(isOwnOrigin("app://localhost:8080/", scheme, www));
    EXPECT_FALSE(isOwnOrigin("app://evil.example/", scheme, www));
    EXPECT_FALSE(isOwnOrigin("https://localhost/", scheme, www));
    EXPECT_FALSE(isOwnOrigin("", scheme, www));
    // In file mode the file has to lie under the web root; the file scheme alone is not enough,
    // and the custom scheme does not count.
    EXPECT_TRUE(isOwnOrigin(fileURLFromPath(www / "index.html"), fileMode, www));
    EXPECT_FALSE(isOwnOrigin("file:///etc/passwd", fileMode, www));
    EXPECT_FALSE(isOwnOrigin("app://localhost/", fileMode, www));
}

}  // namespace
}  // namespace ltn
