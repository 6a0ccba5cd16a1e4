#pragma once
// What the system says about the machine, read from the usual Linux files
// below a root folder ("/" on a real system; tests pass a fake tree).
#include <filesystem>
#include <string>

namespace ltn {

struct DeviceFacts {
    std::string manufacturer;  // DMI vendor, "unknown" when unreadable
    std::string model;         // device-tree model, DMI product name or `machine`
    std::string version;       // os-release VERSION_ID, "unknown" when missing
    bool isVirtual = false;    // the system reports a hypervisor
};

// `machine` is the uname machine name, the model of last resort.
DeviceFacts readDeviceFacts(const std::filesystem::path& root, const std::string& machine);

// uname(2)'s machine field ("x86_64", "aarch64").
std::string unameMachine();

}  // namespace ltn
