#include "internal.hpp"

namespace zezedo {

ZezedoInitParams g_config{};

}  // namespace zezedo
