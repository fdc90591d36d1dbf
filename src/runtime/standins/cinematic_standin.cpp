// For programs and tests linked without the game hooks (qv_game, whose skip
// wins over this weak one): the picture is never hidden.
namespace rt {

[[gnu::weak]] bool cinematicSkip() { return false; }

}  // namespace rt
