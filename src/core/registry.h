// The server's registry values, kept in the [Registry] section of the
// installation file: a value "Name" of the key gRegistryPath & "Config" is the
// line "Config\Name=..." (the section of the key path after gRegistryPath,
// a backslash, the value name). Names compare without regard to case, as
// registry names do. Only string values exist.
//
// The administrator password lives here as the value "InfoSec" of "Config":
// a salted Argon2id hash of the trimmed, upper-cased password (login compares
// without regard to case), or one blank when no password is set. Values in the
// older reversible encoding are still read once and then replaced by a hash.
#pragma once

#include <optional>
#include <string>

namespace orv {

// The only root key the system uses.
constexpr long HKEY_LOCAL_MACHINE = static_cast<long>(0x80000002L);
// Value type of a string value.
constexpr int REG_SZ = 1;

// "Software\Harbeck\" & gAppName & "\"; the sections "Config" and "Email"
// are appended to it.
extern std::string gRegistryPath;

// An open key: the section of the stand-in that holds its values.
struct RegistryKey {
  std::string section;  // "Config", "Email", ...
};
// The key of a key path (gRegistryPath & section, or any other path).
RegistryKey OpenRegistryKey(long root, const std::string& keyPath);

// The text of a string value without its terminating NUL and anything after
// it; blank when it does not exist or cannot be read.
std::string QueryRegistryValue(const RegistryKey& key, const std::string& valueName);
// The value; when the text read is blank after trimming and a default was
// given, the default; otherwise the text as read (untrimmed). Never throws.
std::string GetRegistryValue(long root, const std::string& keyPath, const std::string& valueName,
                             const std::optional<std::string>& defaultValue = std::nullopt);
// Stores a string value, creating the key when missing; a text blank after
// trimming is stored as one blank. Never throws: a caller that must know
// whether it was written reads it back.
void SaveRegistryValue(long root, const std::string& keyPath, const std::string& valueName, int valueType,
                       const std::string& text);

// The older reversible encoding: characters from the last to the first, each
// as its three-digit code ("abc" -> "099098097"). Kept for reading old values.
std::string EncodePassword(const std::string& password);
std::string DecodePassword(const std::string& encoded);

// The stored form of the administrator password as loaded: an Argon2id hash,
// or blank when no password is set. Never the password itself.
extern std::string gAdminPasswordHash;

// Reads "InfoSec" into gAdminPasswordHash; an old encoded value is hashed and
// written back in place of the old one. Called by LoadSystemSettings.
void LoadAdminPassword();
// True when a password is set (a blank one means the administrator logs in
// without being asked).
bool AdminPasswordIsSet();
// True when typed (trimmed, without regard to case) is the administrator
// password, or when no password is set.
bool CheckAdminPassword(const std::string& typed);
// Stores the password (trimmed; blank removes it) as a hash under "InfoSec"
// and sets gAdminPasswordHash. False when it could not be stored (logged).
bool SetAdminPassword(const std::string& password);

// sodium_init once for the whole process; false when the library cannot start.
bool InitCrypto();

}  // namespace orv
