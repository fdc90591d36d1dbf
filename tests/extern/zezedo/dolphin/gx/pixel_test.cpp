#include "console.hpp"
