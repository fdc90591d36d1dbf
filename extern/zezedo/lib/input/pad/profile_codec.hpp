#pragma once
// input.json's records as JSON: identities, profiles, bindings and the
// token tables of keys, buttons and axes. Decoding throws DecodeError (or
// the JSON library's own errors) at the first bad value; the load catches
// them.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>

#include "zezedo/lib/input/pad/profiles.hpp"

namespace zezedo::pad::detail {

using Json = nlohmann::json;

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Json key_token(uint32_t scancode);  // a token, or the scancode as an integer
// The value's index in the table; -1 when it is no string or not there.
int token_index(const Json& value, std::span<const char* const> table);

Json encode_identity(const ControllerIdentity& identity);
Json encode_settings(const ProfileSettings& settings);
Json encode_profile(const Profile& profile, bool withIdentity);
Json encode_binding(const binding::Binding& binding);

ControllerIdentity decode_identity(const Json& object);
Profile decode_profile(const Json& object, ProfileTarget target);
binding::Binding decode_binding(const Json& object);

// "auto", "none", "controller".
extern const std::array<const char*, 3> kPortStates;

}  // namespace zezedo::pad::detail
