#pragma once
// What the ways out of the process call in other pieces.

namespace rt {

// Writes the memory card's changed bytes to its file now. The card installs
// it when it is linked, so the quit path does not pull in the device model.
extern void (*g_cardFlushAtQuit)();

// Ends the Discord presence worker, which closes its socket; returns within
// half a second and takes no lock. Set when the worker starts.
extern void (*g_presenceEndAtQuit)();

// Ends the achievements workers, the disc hash and the sign-in page, so no
// thread of theirs outlives the program's last step. Set by the client.
extern void (*g_achievementsEndAtQuit)();

// Shuts the graphics layer down, so its caches write what is queued and
// close their databases; does nothing off the thread that drives the frames.
// The start-up installs it once the layer is up.
extern void (*g_graphicsEndAtQuit)();

// Plays out the sound still queued, bounded; a normal quit calls it. The
// host audio output installs it once its stream is up.
extern void (*g_audioDrainAtQuit)();

namespace state {
// Waits for the background save-state writer when one runs.
void finishWrites();
}  // namespace state

// Gives the CPU-speed setting back; `restarting` for a restart. The switch
// installs it when it starts, so before that there is nothing to give back.
extern void (*g_cpuSpeedRestore)(bool restarting);

namespace gfx {
// Removes the multisampling check's start marker; a normal quit only.
void msaaCheckCleanExit();
}  // namespace gfx

}  // namespace rt
