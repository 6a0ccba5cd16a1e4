#include "UserDefaults.hpp"
