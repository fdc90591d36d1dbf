// Until the GPU readback passes are built: a job that reaches the encoder
// is said once and never completed, so no stream sees a result it did not get.
#include <mutex>

#include "gfx/readback_streams.hpp"
#include "logging.hpp"

namespace zezedo::gfx::readback::gpu {

void encode_job(const wgpu::CommandEncoder&, detail::FramePacket&, const std::shared_ptr<Job>&) {
  static std::once_flag once;
  std::call_once(once, [] { Module{"zezedo::gfx"}.warn("GPU readback passes are not built: readback jobs are left unfinished"); });
}

}  // namespace zezedo::gfx::readback::gpu
