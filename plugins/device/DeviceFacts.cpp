/*
 * Gathers a machine's maker, model, system version and whether it is virtual from small text files
 * below a given root. readFact() and osReleaseValue() return nothing for a file or value that is
 * missing or empty, so readDeviceFacts() can try sources in order and end with a fixed fallback.
 * No failure is reported to the caller.
 */
#include "DeviceFacts.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace ltn {
namespace fs = std::filesystem;

namespace {
// Longer files are cut here, so an unexpected one cannot fill memory.
constexpr std::size_t kMaxFactSize = 4096;

std::string trimmed(std::string_view s) {
    // Device-tree strings end in NUL; sysfs values in a line break.
    const auto isBlank = [](char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A small system file's trimmed content; nothing when unreadable or empty.
std::optional<std::string> readFact(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content(kMaxFactSize, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    // Drops the unread rest of the buffer; a short read is normal, as most facts are a few bytes.
    content.resize(static_cast<std::size_t>(in.gcount()));
    std::string value = trimmed(content);
    if (value.empty()) return std::nullopt;
    return value;
}

// A value of an os-release file, quotes and escapes removed.
std::optional<std::string> osReleaseValue(const fs::path& file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view view = line;
        // The size check comes first so that view[key.size()] exists. Requiring '=' right after
        // the key keeps VERSION from matching VERSION_ID.
        if (view.size() <= key.size() || view.substr(0, key.size()) != key || view[key.size()] != '=') continue;
        std::string_view raw = view.substr(key.size() + 1);
        std::string value;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
                // Only double quotes have escapes: "a\"b" gives a"b, while a backslash between
                // single quotes stays.
                if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size()) ++i;
                value.push_back(raw[i]);
            }
        } else {
            value = trimmed(raw);
        }
        // The first line with the key decides; if it is empty, later lines are not tried.
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool namesHypervisor(const std::optional<std::string>& text) {
    if (!text) return false;
    for (const char* name : {"QEMU", "KVM", "VMware", "VirtualBox", "innotek", "Xen", "Bochs", "Parallels",
                             "Virtual Machine", "BHYVE", "Amazon EC2", "Google Compute Engine"}) {
        if (text->find(name) != std::string::npos) return true;
    }
    return false;
}

// The CPU flag the kernel sets when it runs under a hypervisor.
bool cpuinfoHasHypervisorFlag(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // x86 kernels call the line "flags", ARM ones "Features".
        if (line.rfind("flags", 0) != 0 && line.rfind("Features", 0) != 0) continue;
        // Without a colon the text starts at the line's end, which gives no words.
        std::istringstream words(line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
        std::string word;
        while (words >> word)
            if (word == "hypervisor") return true;
        return false;  // every processor lists the same flags
    }
    return false;
}
}  // namespace

DeviceFacts readDeviceFacts(const fs::path& root, const std::string& machine) {
    const fs::path dmi = root / "sys/class/dmi/id";
    const auto vendor = readFact(dmi / "sys_vendor");
    const auto product = readFact(dmi / "product_name");

    DeviceFacts facts;
    facts.manufacturer = vendor.value_or("unknown");
    // The device tree comes first, then the DMI product, then the machine name, which needs no
    // file.
    if (auto model = readFact(root / "proc/device-tree/model")) facts.model = *model;
    else if (product) facts.model = *product;
    else facts.model = machine;

    auto version = osReleaseValue(root / "etc/os-release", "VERSION_ID");
    // The file in /etc takes precedence; this one is read only when that gave no version.
    if (!version) version = osReleaseValue(root / "usr/lib/os-release", "VERSION_ID");
    facts.version = version.value_or("unknown");

    // One sign is enough, and the CPU flags are read only if the others found nothing.
    facts.isVirtual = readFact(root / "sys/hypervisor/type").has_value() || namesHypervisor(vendor) ||
                      namesHypervisor(product) || cpuinfoHasHypervisorFlag(root / "proc/cpuinfo");
    return facts;
}

std::string unameMachine() {
    struct utsname name {};
    if (uname(&name) != 0) return "unknown";
    return name.machine;
}

}  // namespace ltn
