// What the layer check links in place of the layers above: one weak
// definition per call-table entry that a higher layer defines. Never called;
// a layer's own definition wins where it has one. A qualified definition
// needs the header's declaration, so a changed entry stops the compile here.
#include "gfx/neighbours.h"
#include "runtime/base/quit_calls.h"
#include "runtime/base/state.h"
#include "runtime/base/symbols.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/frame_calls.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/os/os_calls.h"
#include "session/startup_calls.h"

// The quit path: the save-state writer and the multisampling check.
[[gnu::weak]] void rt::state::finishWrites() {}
[[gnu::weak]] void rt::gfx::msaaCheckCleanExit() {}

// The save-state service the safepoint runs.
[[gnu::weak]] rt::u8 rt::state::g_pending = 0;
[[gnu::weak]] void rt::state::service(Ctx&) {}

// The translated program's tables, empty. Constants need the namespace and
// extern to stay public.
namespace rt {
[[gnu::weak]] extern const SymName g_symNames[] = {{0, nullptr}};
[[gnu::weak]] extern const u32 g_funcCount = 0;
[[gnu::weak]] extern const FuncRange g_funcRange[] = {{0, 0, 0}};
[[gnu::weak]] extern const u64 g_dolHash = 0;
[[gnu::weak]] extern const FuncEntry g_funcTable[] = {{0, nullptr}};
[[gnu::weak]] extern const FuncEntry g_origTable[] = {{0, nullptr}};
[[gnu::weak]] extern const RelModule g_relModules[] = {{0, 0, nullptr, 0}};
}  // namespace rt
[[gnu::weak]] rt::u8 rt::g_fnFlags[1] = {};

// The processor's calls into the devices and the guest threads.
[[gnu::weak]] rt::u32 rt::ioRead(u32, u32) { return 0; }
[[gnu::weak]] void rt::ioWrite(u32, u32, u32) {}
[[gnu::weak]] void rt::gxResetGatherPipe() {}
[[gnu::weak]] void rt::safepoint(Ctx&, u32) {}
[[gnu::weak]] void rt::deliverException(Ctx&, u32, u32) {}
[[gnu::weak]] void rt::deliverExceptionTo(Ctx&, u32, u32, u32, u32) {}
[[gnu::weak]] void rt::decWrite(u32) {}
[[gnu::weak]] rt::u32 rt::decRead() { return 0; }

// The changed-code detection, as the processor, dispatch and retrace call it.
[[gnu::weak]] void rt::codepatch::touched(u32, u32) {}
[[gnu::weak]] bool rt::codepatch::runChanged(Ctx&, u32, u32) { return false; }
[[gnu::weak]] void rt::codepatch::retrace() {}

// The safepoint's question to the processor interface.
[[gnu::weak]] bool rt::piPending() { return false; }

// The devices' calls into the drive, the sound, the bridge and the menu.
[[gnu::weak]] bool rt::discRead(u64, void*, u32) { return false; }
[[gnu::weak]] int rt::discNumber() { return 0; }
[[gnu::weak]] std::string rt::discPath(int) { return {}; }
[[gnu::weak]] bool rt::discInsert(int) { return false; }
[[gnu::weak]] std::string rt::discFileAt(u64) { return {}; }
[[gnu::weak]] bool rt::axDspActive() { return false; }
[[gnu::weak]] bool rt::axDspMail(u32, u32&) { return false; }
[[gnu::weak]] bool rt::musyxDspMail(u32, u32&) { return false; }
[[gnu::weak]] void rt::audio::push(const u8*, u32, u32) {}
[[gnu::weak]] void rt::gfx::onCommand(const u8*, u32) {}
[[gnu::weak]] void rt::gfx::gpSync() {}
[[gnu::weak]] void rt::gfx::setXfbScaleX(float) {}
[[gnu::weak]] void rt::gfx::toast(const std::string&, f64) {}

// The retrace's per-frame calls.
[[gnu::weak]] void rt::mods::codesFrame() {}
[[gnu::weak]] void rt::gameStateTick() {}
[[gnu::weak]] void rt::ra::frame() {}
[[gnu::weak]] void rt::viFrameHook() {}

// Start-up's calls into graphics and save states.
[[gnu::weak]] bool rt::gfx::init(int, char**, std::string&, const std::string&) { return false; }
[[gnu::weak]] void rt::gfx::vblank() {}
[[gnu::weak]] rt::u64 rt::gfx::frames() { return 0; }
[[gnu::weak]] std::string rt::gfx::stats() { return {}; }
[[gnu::weak]] void rt::state::scriptTick() {}

// The bridge's calls into the menu and the game hooks.
[[gnu::weak]] void rt::gfx::menuImGuiInit(const void*) {}
[[gnu::weak]] int rt::gfx::uberShaderMode() { return 0; }
[[gnu::weak]] void rt::gfx::applyDisplaySettings() {}
[[gnu::weak]] void rt::gfx::applyLetterboxFill() {}
[[gnu::weak]] void rt::gfx::drawShaderProgress(u32, u32, u64, u64, u64) {}
[[gnu::weak]] void rt::gfx::menuDraw() {}
[[gnu::weak]] bool rt::gfx::popupShowing() { return false; }
[[gnu::weak]] void rt::gfx::menuEvent(const void*) {}
[[gnu::weak]] void rt::gfx::touchEvent(const void*) {}
[[gnu::weak]] void rt::gfx::touchDraw() {}
[[gnu::weak]] bool rt::gfx::touchEditing() { return false; }
[[gnu::weak]] void rt::gfx::touchScriptTick() {}
[[gnu::weak]] void rt::gfx::launcherSetDisc(const std::string&, const std::string&) {}
[[gnu::weak]] void rt::gfx::launcherOpen() {}
[[gnu::weak]] bool rt::gfx::launcherFrame() { return true; }
[[gnu::weak]] std::string rt::gfx::launcherDisc() { return {}; }
[[gnu::weak]] bool rt::gfx::launcherShowing() { return false; }
[[gnu::weak]] void rt::gfx::hudFrameEnd(bool) {}
[[gnu::weak]] bool rt::cinematicSkip() { return false; }
