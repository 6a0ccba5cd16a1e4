#pragma once
// The browser's option string ("location=no,toolbarposition=top,...") and
// what it sets. Values are loosely typed: a number, yes/no, or the text as
// written.
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

struct LTNInAppBrowserOptions {
    bool location = true;
    bool toolbar = true;
    std::string toolbarposition = "bottom";
    std::optional<std::string> closebuttoncaption;
    std::optional<std::string> closebuttoncolor;
    bool lefttoright = false;
    std::optional<std::string> toolbarcolor;
    bool toolbartranslucent = true;
    bool hidenavigationbuttons = false;
    std::optional<std::string> navigationbuttoncolor;
    bool cleardata = false;
    bool clearcache = false;
    bool clearsessioncache = false;
    bool hidespinner = false;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool hidden = false;
    bool disallowoverscroll = false;
    // "" (off), "yes", "get", "post", or other text that holds nothing back.
    std::string beforeload;

    bool toolbarAtTop() const { return toolbarposition == "top"; }

    // Unknown keys and pieces without exactly one "=" are ignored.
    static LTNInAppBrowserOptions parseOptions(std::string_view options);
};

}  // namespace ltn
