#pragma once
// A read-only SQLite file system over SDL file streams, for the seed
// pipeline database: it never writes, locks or makes a journal beside the
// file. Registered beside the default one; used only by name.

namespace zezedo::gfx {

inline constexpr const char* kSdlVfsName = "zezedo_pipeline_cache_sdl_vfs";

// The SQLite result of the process's one registration; SQLITE_ERROR until
// it has run. A failed registration is not tried again.
int register_sdl_vfs();

}  // namespace zezedo::gfx
