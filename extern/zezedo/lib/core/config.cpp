/*
 * Defines the globals that the layer's parts share through internal.hpp.
 */
#include "zezedo/lib/core/internal.hpp"

namespace zezedo {

ZezedoInitParams g_config{};
uint32_t g_sdlCustomEventsStart = 0;

}  // namespace zezedo
