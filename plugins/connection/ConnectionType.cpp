/*
 * Turns reachability flags into a coarse status, then that status and the radio technology into
 * the word pages see. The functions keep no state, so equal inputs give equal answers.
 */
#include "ConnectionType.hpp"

namespace ltn {

namespace {
constexpr const char* kNone = "none";
constexpr const char* kWifi = "wifi";
constexpr const char* kCellular = "cellular";
constexpr const char* kUnknown = "unknown";

// None, NR5G and Other have no generation name here and come out as plain "cellular".
const char* cellularGeneration(RadioTechnology technology) {
    switch (technology) {
        case RadioTechnology::GPRS:
        case RadioTechnology::EDGE:
            return "2g";
        case RadioTechnology::UMTS:
        case RadioTechnology::HSDPA:
        case RadioTechnology::HSUPA:
        case RadioTechnology::HSPA:
        case RadioTechnology::HSPAPlus:
        case RadioTechnology::CDMA1x:
        case RadioTechnology::EVDORev0:
        case RadioTechnology::EVDORevA:
        case RadioTechnology::EVDORevB:
            return "3g";
        case RadioTechnology::LTE:
            return "4g";
        case RadioTechnology::None:
        case RadioTechnology::NR5G:
        case RadioTechnology::Other:
            break;
    }
    return kCellular;
}
}  // namespace

NetworkStatus networkStatusForFlags(std::uint32_t flags) {
    using namespace reachability;
    if (!(flags & kReachable)) return NetworkStatus::NotReachable;
    NetworkStatus status =
        (flags & kConnectionRequired) ? NetworkStatus::NotReachable : NetworkStatus::ReachableViaWiFi;
    // A link the system can bring up by itself counts as reachable: 0x26 (reachable, required, on
    // demand) gives ReachableViaWiFi, while 0x36, which adds intervention, stays NotReachable.
    if ((flags & (kConnectionOnDemand | kConnectionOnTraffic)) && !(flags & kInterventionRequired))
        status = NetworkStatus::ReachableViaWiFi;
    // Checked last so that it overrides both results above, even NotReachable.
    if (flags & kIsWWAN) status = NetworkStatus::ReachableViaWWAN;
    return status;
}

std::string connectionTypeFor(std::uint32_t flags, RadioTechnology technology) {
    const bool connectionRequired = flags & reachability::kConnectionRequired;
    switch (networkStatusForFlags(flags)) {
        case NetworkStatus::NotReachable:
            return kNone;
        case NetworkStatus::ReachableViaWiFi:
            // The status can say reachable while a connection must still be made: 0x26 arrives
            // here and yields "none".
            return connectionRequired ? kNone : kWifi;
        case NetworkStatus::ReachableViaWWAN:
            return connectionRequired ? kNone : cellularGeneration(technology);
    }
    return kUnknown;
}

}  // namespace ltn
