/*
 * Keeps string values in one section of the installation file behind registry-style calls, and
 * stores and checks the administrator password on top of them. A key path is reduced to a section
 * name, which is joined to the value name to form the entry looked up in the file; reads and
 * writes load the file afresh and hold no cache. LoadAdminPassword fills gAdminPasswordHash, which
 * the password checks consult, so it has to run before their answers mean anything.
 * SetAdminPassword changes the file first and that variable second.
 */
#include "core/registry.h"

#include <sodium.h>

#include <mutex>

#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"

namespace orv {

std::string gRegistryPath = "Software\\Harbeck\\" + gAppName + "\\";
// Has a third state besides a hash and empty: kUnreadablePassword, which counts as set but matches
// no typed text.
std::string gAdminPasswordHash;

namespace {

const StateReset kRegistryReset([] {
  gRegistryPath = "Software\\Harbeck\\" + gAppName + "\\";
  gAdminPasswordHash.clear();
});

const char* const kRegistrySection = "Registry";
const char* const kPasswordTag = "InfoSec";
// Held when the stored password could not be read; matches nothing.
const char* const kUnreadablePassword = "!unreadable";

// The section of a key path: what follows gRegistryPath (any other path is
// kept whole), without a leading or trailing backslash.
std::string SectionOf(const std::string& keyPath) {
  std::string s = keyPath;
  if (s.size() >= gRegistryPath.size() && vb::EqualsNoCase(s.substr(0, gRegistryPath.size()), gRegistryPath))
    s = s.substr(gRegistryPath.size());
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

// A value outside any section stands under its bare name, without a leading backslash.
std::string EntryName(const RegistryKey& key, const std::string& valueName) {
  return key.section.empty() ? valueName : key.section + "\\" + valueName;
}

// The older encoding consists of digits only, so it can never be taken for a hash by this prefix.
bool IsPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

// Hashing and checking must both go through this: " abc " and "ABC" give the same text, and a
// change here would stop existing hashes from matching.
std::string NormalisedPassword(const std::string& password) { return vb::UCase(vb::Trim(password)); }

// The hash of a password, or empty when hashing fails.
std::string HashPassword(const std::string& password) {
  if (!InitCrypto()) return {};
  std::string normal = NormalisedPassword(password);
  char out[crypto_pwhash_STRBYTES];
  // The string written to out carries its own salt and cost parameters, so nothing else has to be
  // stored for a later check.
  if (crypto_pwhash_str(out, normal.data(), normal.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    sodium_memzero(normal.data(), normal.size());
    return {};
  }
  sodium_memzero(normal.data(), normal.size());
  return std::string(out);
}

std::string ReadStoredPassword() {
  return vb::Trim(GetRegistryValue(HKEY_LOCAL_MACHINE, gRegistryPath + "Config", kPasswordTag, std::string()));
}

// Stores a hash (or one blank) and reads it back: the registry calls never fail.
bool StorePassword(const std::string& stored) {
  // Both sides are compared trimmed, because the one blank that stands for no password reads back
  // as an empty string.
  SaveRegistryValue(HKEY_LOCAL_MACHINE, gRegistryPath + "Config", kPasswordTag, REG_SZ, stored);
  return ReadStoredPassword() == vb::Trim(stored);
}

}  // namespace

bool InitCrypto() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // sodium_init gives 0 on success, 1 when already initialised and -1 on failure. A failure is
    // remembered and logged once; later calls do not try again.
    ok = sodium_init() >= 0;
    if (!ok) LogError("The cryptography library could not be started.", "InitCrypto", false);
  });
  return ok;
}

RegistryKey OpenRegistryKey(long /*root*/, const std::string& keyPath) { return RegistryKey{SectionOf(keyPath)}; }

std::string QueryRegistryValue(const RegistryKey& key, const std::string& valueName) {
  // Any failure gives a blank text, so a caller cannot tell an unreadable file from a missing
  // value.
  try {
    IniFile ini = IniFile::Load(InstallationFilePath());
    std::string v = ini.get(kRegistrySection, EntryName(key, valueName)).value_or("");
    size_t nul = v.find('\0');
    if (nul != std::string::npos) v.resize(nul);
    return v;
  } catch (...) {
    return {};
  }
}

std::string GetRegistryValue(long root, const std::string& keyPath, const std::string& valueName,
                             const std::optional<std::string>& defaultValue) {
  std::string text = QueryRegistryValue(OpenRegistryKey(root, keyPath), valueName);
  // A value saved as blank therefore brings the default back at the next read.
  if (defaultValue && vb::Trim(text).empty()) return *defaultValue;
  return text;
}

void SaveRegistryValue(long root, const std::string& keyPath, const std::string& valueName, int /*valueType*/,
                       const std::string& text) {
  try {
    std::string path = InstallationFilePath();
    IniFile ini = IniFile::Load(path);
    std::string value = vb::Trim(text).empty() ? std::string(" ") : text;
    ini.set(kRegistrySection, EntryName(OpenRegistryKey(root, keyPath), valueName), value);
    ini.save(path);
  } catch (const vb::VbException& e) {
    // Never the value: it may be the password.
    LogError(e.error.text() + " (registry value " + valueName + " not stored)", "SaveRegistryValue", false);
  } catch (...) {
  }
}

std::string EncodePassword(const std::string& password) {
  std::string out;
  // The cast to unsigned char keeps codes above 127 positive: the byte 0xE9 becomes "233".
  for (auto it = password.rbegin(); it != password.rend(); ++it)
    out += vb::ZeroPad(static_cast<unsigned char>(*it), 3);
  return out;
}

// Takes groups of three from the front and turns the result round: "099098097" gives c, b, a and
// so "abc".
std::string DecodePassword(const std::string& encoded) {
  std::string chars;
  for (size_t i = 0; i < encoded.size(); i += 3) {
    std::string group = encoded.substr(i, 3);
    double v = vb::Val(group);
    // Only the low eight bits count: a group "300" becomes code 44.
    chars += static_cast<char>(static_cast<unsigned char>(static_cast<int>(v) & 0xFF));
  }
  return std::string(chars.rbegin(), chars.rend());
}

void LoadAdminPassword() {
  std::string stored;
  // Reads the file directly instead of through GetRegistryValue, which would turn a read failure
  // into a blank, and a blank means that no password is set.
  try {
    IniFile ini = IniFile::Load(InstallationFilePath());
    stored = vb::Trim(ini.get(kRegistrySection, std::string("Config\\") + kPasswordTag).value_or(""));
  } catch (const vb::VbException& e) {
    // An unreadable store must not open the configuration to everyone: no
    // typed text matches until the password can be read again.
    LogError(e.error.text() + " (administrator password not read)", "LoadAdminPassword", false);
    gAdminPasswordHash = kUnreadablePassword;
    return;
  }
  if (stored.empty() || IsPasswordHash(stored)) {
    gAdminPasswordHash = stored;
    return;
  }
  // An older installation's reversible encoding: taken this once and replaced
  // by a hash, so the password no longer lies on disk in a readable form.
  std::string password = vb::Trim(DecodePassword(stored));
  if (password.empty()) {
    gAdminPasswordHash.clear();
    StorePassword(" ");
  } else {
    std::string hash = HashPassword(password);
    if (hash.empty()) {
      // Not "no password": until the value can be converted, no typed text matches.
      LogError("The administrator password could not be converted.", "LoadAdminPassword", false);
      gAdminPasswordHash = kUnreadablePassword;
    } else {
      // The hash takes effect even if the rewrite fails; the old value then stays in the file and
      // is converted again at the next load.
      gAdminPasswordHash = hash;
      if (!StorePassword(hash)) LogError("The administrator password could not be rewritten.", "LoadAdminPassword", false);
    }
  }
  sodium_memzero(password.data(), password.size());
}

bool AdminPasswordIsSet() { return !gAdminPasswordHash.empty(); }

bool CheckAdminPassword(const std::string& typed) {
  // Comes before InitCrypto, so that an installation without a password does not depend on the
  // library starting.
  if (gAdminPasswordHash.empty()) return true;
  if (!InitCrypto()) return false;
  std::string normal = NormalisedPassword(typed);
  if (!IsPasswordHash(gAdminPasswordHash)) return false;
  // Salt and costs are read from the stored hash itself, so hashes made with other cost settings
  // still verify.
  bool ok = crypto_pwhash_str_verify(gAdminPasswordHash.c_str(), normal.data(), normal.size()) == 0;
  sodium_memzero(normal.data(), normal.size());
  return ok;
}

bool SetAdminPassword(const std::string& password) {
  if (vb::Trim(password).empty()) {
    if (!StorePassword(" ")) return false;
    gAdminPasswordHash.clear();
    return true;
  }
  std::string hash = HashPassword(password);
  if (hash.empty()) {
    LogError("The administrator password could not be hashed.", "SetAdminPassword", false);
    return false;
  }
  // The variable is changed only after the file holds the new hash; on failure the previous
  // password stays in force.
  if (!StorePassword(hash)) {
    LogError("The administrator password could not be stored.", "SetAdminPassword", false);
    return false;
  }
  gAdminPasswordHash = hash;
  return true;
}

}  // namespace orv
