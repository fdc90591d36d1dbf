#pragma once
// Property sets: named values of five types, SDL3's way of passing optional
// arguments (window creation, file dialogs, text input, stream details).
#include "platform/sdl/stdinc.h"

namespace sdl3 {

using PropertiesID = Uint32;  // 0 is no set

enum PropertyType {
  PROPERTY_TYPE_INVALID,
  PROPERTY_TYPE_POINTER,
  PROPERTY_TYPE_STRING,
  PROPERTY_TYPE_NUMBER,
  PROPERTY_TYPE_FLOAT,
  PROPERTY_TYPE_BOOLEAN,
};

using CleanupPropertyCallback = void (*)(void* userdata, void* value);
using EnumeratePropertiesCallback = void (*)(void* userdata, PropertiesID props, const char* name);

PropertiesID GetGlobalProperties();
PropertiesID CreateProperties();
bool CopyProperties(PropertiesID src, PropertiesID dst);
bool LockProperties(PropertiesID props);
void UnlockProperties(PropertiesID props);
void DestroyProperties(PropertiesID props);

bool SetPointerPropertyWithCleanup(PropertiesID props, const char* name, void* value, CleanupPropertyCallback cleanup,
                                   void* userdata);
bool SetPointerProperty(PropertiesID props, const char* name, void* value);
// The string is copied.
bool SetStringProperty(PropertiesID props, const char* name, const char* value);
bool SetNumberProperty(PropertiesID props, const char* name, Sint64 value);
bool SetFloatProperty(PropertiesID props, const char* name, float value);
bool SetBooleanProperty(PropertiesID props, const char* name, bool value);

bool HasProperty(PropertiesID props, const char* name);
PropertyType GetPropertyType(PropertiesID props, const char* name);
void* GetPointerProperty(PropertiesID props, const char* name, void* defaultValue);
// Valid until the property changes or the set is destroyed.
const char* GetStringProperty(PropertiesID props, const char* name, const char* defaultValue);
// Numbers, floats and booleans convert into one another as in SDL3.
Sint64 GetNumberProperty(PropertiesID props, const char* name, Sint64 defaultValue);
float GetFloatProperty(PropertiesID props, const char* name, float defaultValue);
bool GetBooleanProperty(PropertiesID props, const char* name, bool defaultValue);
bool ClearProperty(PropertiesID props, const char* name);
bool EnumerateProperties(PropertiesID props, EnumeratePropertiesCallback callback, void* userdata);

}  // namespace sdl3
