// The updater's version text, as a value these tests can tell from any real
// one.
namespace rt::update {
const char* version() { return "9.8.7-test"; }
}  // namespace rt::update
