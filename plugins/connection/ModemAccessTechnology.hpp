#pragma once
// ModemManager's AccessTechnologies bitmask (MMModemAccessTechnology) as
// one radio technology.
#include <cstdint>

#include "ConnectionType.hpp"

namespace ltn {

// A modem often names several technologies at once ("UMTS | HSPA",
// "LTE | 5GNR"); the most advanced one counts. 0 is None.
RadioTechnology radioTechnologyFromAccessTechnologies(std::uint32_t bits);

}  // namespace ltn
