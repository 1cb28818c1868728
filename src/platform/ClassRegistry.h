// The per-user class registry: one section per registered class in an
// INI-style file, written and removed by the library's registration entry
// points.
#pragma once

#include <map>
#include <string>

namespace npk {

using RegistryValues = std::map<std::string, std::string>;

// Adds or replaces the section `classId` in the registry file. False when the
// file cannot be written.
bool RegisterClassEntry(const std::string& registryPath, const std::string& classId,
                        const RegistryValues& values);
// Removes the section; true also when it was not there.
bool UnregisterClassEntry(const std::string& registryPath, const std::string& classId);
// The values of a registered class; empty when it is not registered.
RegistryValues ReadClassEntry(const std::string& registryPath, const std::string& classId);

}  // namespace npk
