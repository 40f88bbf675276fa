#pragma once

// Numeric ids and type names of the three package resources. The packer
// writes the type names in upper case; the updater asks for the compressed
// ones in lower case and relies on type names matching without regard to case.
inline constexpr int kFileStructureResourceId = 131;
inline constexpr const char kFileStructureResourceType[] = "filestructure";
inline constexpr int kPayloadResourceId = 130;
inline constexpr const char kPayloadResourceType[] = "compressedbinary";
inline constexpr const char kFileStructureResourceTypeStored[] = "FILESTRUCTURE";
inline constexpr const char kPayloadResourceTypeStored[] = "COMPRESSEDBINARY";
inline constexpr unsigned kPackageResourceLanguage = 1033;
