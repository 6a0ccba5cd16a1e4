#include <cstdio>
#include <cstring>

#include "bridge/LTNVersion.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lanthorn %s\n", ltn::kVersionText);
        return 0;
    }
    std::printf("usage: lanthorn [--help] [--version]\n");
    return argc > 1 && std::strcmp(argv[1], "--help") != 0 ? 2 : 0;
}
