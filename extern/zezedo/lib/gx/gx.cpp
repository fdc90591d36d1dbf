/*
 * Holds the shared GX state and empties its texture objects and binds before shutting the texture
 * cache down.
 */
#include "zezedo/lib/gx/gx.hpp"

#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace zezedo::gx {

GXState g_gxState{};

void shutdown() {
  g_gxState.textures.fill(GXTexObj_{});
  g_gxState.tluts.fill(GXTlutObj_{});
  g_gxState.textureBinds.fill(gfx::TextureBind{});
  texture::shutdown();
}

}  // namespace zezedo::gx
