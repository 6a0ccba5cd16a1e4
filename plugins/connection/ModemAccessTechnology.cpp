#include "ModemAccessTechnology.hpp"

#include <bit>

namespace ltn {

namespace {
// The bit numbers of MMModemAccessTechnology. They grow with the
// generation, so the highest bit set is the most advanced technology.
RadioTechnology technologyOfBit(int bit) {
    switch (bit) {
        case 3: return RadioTechnology::GPRS;
        case 4: return RadioTechnology::EDGE;
        case 5: return RadioTechnology::UMTS;
        case 6: return RadioTechnology::HSDPA;
        case 7: return RadioTechnology::HSUPA;
        case 8: return RadioTechnology::HSPA;
        case 9: return RadioTechnology::HSPAPlus;
        case 10: return RadioTechnology::CDMA1x;
        case 11: return RadioTechnology::EVDORev0;
        case 12: return RadioTechnology::EVDORevA;
        case 13: return RadioTechnology::EVDORevB;
        case 14: return RadioTechnology::LTE;
        case 15: return RadioTechnology::NR5G;
        default: return RadioTechnology::Other;  // POTS, GSM, GSM Compact, LTE Cat-M, NB-IoT, later ones
    }
}
}  // namespace

RadioTechnology radioTechnologyFromAccessTechnologies(std::uint32_t bits) {
    if (bits == 0) return RadioTechnology::None;
    return technologyOfBit(std::bit_width(bits) - 1);
}

}  // namespace ltn
