#include "gx/gx.hpp"

namespace zezedo::gx {

GXState g_gxState{};

void shutdown() {
  g_gxState.textures.fill(GXTexObj_{});
  g_gxState.tluts.fill(GXTlutObj_{});
}

}  // namespace zezedo::gx
