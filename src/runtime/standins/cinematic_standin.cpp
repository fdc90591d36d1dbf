// Until the logo and intro skip exists: the picture is never hidden.
namespace rt {

bool cinematicSkip() { return false; }

}  // namespace rt
