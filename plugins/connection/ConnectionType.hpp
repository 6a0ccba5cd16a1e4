#pragma once
// What pages call a connection ("none", "wifi", "2g", "3g", "4g", "cellular",
// "unknown"), worked out from reachability flags and, for a cellular link,
// the radio access technology.
#include <cstdint>
#include <string>

namespace ltn {

// Reachability flags. Linux has no source for the middle four; they stay 0
// on a real system but keep their meaning here.
namespace reachability {
inline constexpr std::uint32_t kReachable = 0x2;
inline constexpr std::uint32_t kConnectionRequired = 0x4;
inline constexpr std::uint32_t kConnectionOnTraffic = 0x8;
inline constexpr std::uint32_t kInterventionRequired = 0x10;
inline constexpr std::uint32_t kConnectionOnDemand = 0x20;
inline constexpr std::uint32_t kIsWWAN = 0x40000;
}  // namespace reachability

enum class NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// The access technology of a cellular radio; Other for one pages have no name for.
enum class RadioTechnology {
    None,
    GPRS,
    EDGE,
    UMTS,
    HSDPA,
    HSUPA,
    HSPA,
    HSPAPlus,
    CDMA1x,
    EVDORev0,
    EVDORevA,
    EVDORevB,
    LTE,
    NR5G,
    Other,
};

NetworkStatus networkStatusForFlags(std::uint32_t flags);
std::string connectionTypeFor(std::uint32_t flags, RadioTechnology technology);

}  // namespace ltn
