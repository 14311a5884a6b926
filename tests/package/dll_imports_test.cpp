// SPDX-License-Identifier: GPL-2.0-or-later
// What ships: tidecall.dll and libmp3lame.dll in the host's plug-in layout, importing nothing but
// Windows system DLLs and the host.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

// Checks the shipped DLLs by parsing their PE headers, without loading them. load reads a whole
// file into a string, and read_pe walks it from the PE signature through the section table to the
// export and import directories, filling two name sets. u32 and u16 do the header reads and throw
// when a field would run past the end, so a header cut short fails the test instead of yielding
// garbage. The tests then compare the sets with a list of permitted DLLs and with the expected
// entry points.
uint32_t u32(const std::string &b, size_t at)
{
  if (at + 4 > b.size())
    throw std::out_of_range("PE read past end");
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16(const std::string &b, size_t at)
{
  if (at + 2 > b.size())
    throw std::out_of_range("PE read past end");
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

struct PeImage {
  std::set<std::string> imports; // lower-case DLL names
  std::set<std::string> exports;
  uint16_t machine = 0;
};

// Reads the import and export directories of a PE32+ file.
PeImage read_pe(const std::string &b)
{
  PeImage image;
  const uint32_t pe = u32(b, 0x3C);
  // The explicit length 4 keeps the two NUL bytes, which would otherwise end the literal after PE.
  if (b.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    throw std::runtime_error("not a PE file");
  image.machine = u16(b, pe + 4);
  const uint16_t sections = u16(b, pe + 6);
  const uint16_t optional_size = u16(b, pe + 20);
  const size_t optional = pe + 24;
  if (u16(b, optional) != 0x20B)
    throw std::runtime_error("not PE32+");
  const size_t section_table = optional + optional_size;
  auto file_offset = [&](uint32_t rva) -> size_t {
    for (uint16_t i = 0; i < sections; ++i) {
      const size_t s = section_table + 40 * i;
      // Either size can be the larger, as raw data is padded to the file alignment and memory may
      // extend past the raw data. With va 0x1000 and raw 0x400, RVA 0x1010 maps to offset 0x410.
      const uint32_t va = u32(b, s + 12), size = std::max(u32(b, s + 8), u32(b, s + 16)), raw = u32(b, s + 20);
      if (rva >= va && rva < va + size)
        return raw + (rva - va);
    }
    throw std::runtime_error("RVA outside every section");
  };
  auto text_at = [&](uint32_t rva) {
    const size_t at = file_offset(rva);
    return std::string(b.c_str() + at);
  };
  const size_t directories = optional + 112;
  // The directories are 8-byte entries, export first and import second; an RVA of zero means there
  // is none, and the set stays empty.
  if (const uint32_t export_rva = u32(b, directories)) {
    const size_t dir = file_offset(export_rva);
    const uint32_t names = u32(b, dir + 24), name_table = u32(b, dir + 32);
    for (uint32_t i = 0; i < names; ++i)
      image.exports.insert(text_at(u32(b, file_offset(name_table) + 4 * i)));
  }
  if (const uint32_t import_rva = u32(b, directories + 8)) {
    // Descriptors are 20 bytes each with no stored count; one whose name RVA is zero ends the
    // list.
    for (size_t d = file_offset(import_rva);; d += 20) {
      const uint32_t name = u32(b, d + 12);
      if (!name)
        break;
      std::string dll = text_at(name);
      // The sets compare exact bytes while Windows ignores case in DLL names, so KERNEL32.dll
      // becomes kernel32.dll. The unsigned char parameter keeps tolower's argument in its valid
      // range.
      std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      image.imports.insert(dll);
    }
  }
  return image;
}

PeImage load(const std::wstring &path)
{
  std::string bytes;
  if (!testing_support::read_file(path, bytes))
    throw std::runtime_error("cannot read the DLL");
  return read_pe(bytes);
}

std::wstring dist_dir()
{
  return L"Z:" + std::wstring(TIDECALL_DIST_DIR_W) + L"/";
}

const std::set<std::string> kSystemDlls = {"kernel32.dll", "user32.dll",   "gdi32.dll",    "ws2_32.dll",
                                           "crypt32.dll",  "advapi32.dll", "comctl32.dll", "msvcrt.dll",
                                           "shell32.dll",  "ole32.dll",    "secur32.dll",  "uxtheme.dll"};

TEST(Package, PluginImportsOnlySystemDllsAndTheHost)
{
  const PeImage image = load(dist_dir() + L"tidecall.dll");
  EXPECT_EQ(image.machine, 0x8664); // x64
  EXPECT_EQ(image.imports.count("obs.dll"), 1u);
  EXPECT_EQ(image.imports.count("obs-frontend-api.dll"), 1u);
  for (const std::string &dll : image.imports)
    EXPECT_TRUE(kSystemDlls.count(dll) || dll == "obs.dll" || dll == "obs-frontend-api.dll")
        << "unexpected import " << dll;
  // The module interface, with the locale entry points through which OBS hands over its language.
  const std::set<std::string> expected_exports = {
      "obs_module_author",     "obs_module_description", "obs_module_free_locale", "obs_module_load", "obs_module_name",
      "obs_module_set_locale", "obs_module_set_pointer", "obs_module_unload",      "obs_module_ver"};
  // Whole sets are compared: an extra export fails just as a missing one does.
  EXPECT_EQ(image.exports, expected_exports);
}

TEST(Package, LameShipsBesideThePluginAndImportsOnlySystemDlls)
{
  const PeImage image = load(dist_dir() + L"libmp3lame.dll");
  EXPECT_EQ(image.machine, 0x8664);
  for (const std::string &dll : image.imports)
    EXPECT_TRUE(kSystemDlls.count(dll)) << "unexpected import " << dll;
  // Only presence is checked here, so further exports are allowed.
  for (const char *entry : {"lame_init", "lame_close", "lame_encode_buffer_interleaved_ieee_float", "lame_init_params",
                            "lame_set_bWriteVbrTag"})
    EXPECT_EQ(image.exports.count(entry), 1u) << entry;
}

} // namespace
