// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for libobs settings data: an ordered JSON object with libobs's reading rules
// (a missing key reads as "", 0 or false) and its safe save (temporary file, then replace).
#include "data_types.h"
#include "host_control.h"
#include "wide.h"

#include <obs-data.h>

#include <cstdio>
#include <string>

namespace {

// Appends the raw bytes to `out`; a read error gives false even when part of the file was read.
bool read_file(const char *path, std::string &out)
{
  FILE *f = _wfopen(host::widen(path).c_str(), L"rb");
  if (!f)
    return false;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    out.append(buffer, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool write_file(const std::wstring &path, const std::string &text)
{
  FILE *f = _wfopen(path.c_str(), L"wb");
  if (!f)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close comes first in the expression so that it runs even after a short write. Its result
  // counts because buffered bytes may reach the file only then.
  ok = (fclose(f) == 0) && ok;
  return ok;
}

} // namespace

extern "C" {

// The new object starts with one reference, which the caller gives back through
// `obs_data_release`.
__declspec(dllexport) obs_data_t *obs_data_create()
{
  return new obs_data;
}

__declspec(dllexport) obs_data_t *obs_data_create_from_json_file(const char *json_file)
{
  std::string text;
  if (!json_file || !read_file(json_file, text))
    return nullptr;
  // Exceptions are turned off, so malformed text yields a discarded value instead of throwing
  // through the C interface. Valid JSON that isn't an object, such as an array, is refused as
  // well.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return nullptr;
  obs_data *data = new obs_data;
  data->values = std::move(parsed);
  return data;
}

__declspec(dllexport) void obs_data_release(obs_data_t *data)
{
  // The decrement is atomic, so only the release that reaches zero deletes the object.
  if (data && --data->refs == 0)
    delete data;
}

__declspec(dllexport) const char *obs_data_get_string(obs_data_t *data, const char *name)
{
  if (!data || !name)
    return "";
  auto it = data->values.find(name);
  if (it == data->values.end() || !it->is_string())
    return "";
  // The returned pointer refers to this buffer, which the next string read or `obs_data_get_json`
  // on the same object overwrites; callers must copy the text to keep it longer.
  data->string_result = it->get<std::string>();
  return data->string_result.c_str();
}

__declspec(dllexport) long long obs_data_get_int(obs_data_t *data, const char *name)
{
  if (!data || !name)
    return 0;
  auto it = data->values.find(name);
  if (it == data->values.end() || !it->is_number())
    return 0;
  // Fractions are cut toward zero: 2.9 reads as 2 and -2.9 as -2.
  return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

__declspec(dllexport) bool obs_data_get_bool(obs_data_t *data, const char *name)
{
  if (!data || !name)
    return false;
  auto it = data->values.find(name);
  // Only a JSON boolean counts; a stored number 1 reads as false.
  return it != data->values.end() && it->is_boolean() && it->get<bool>();
}

// A null value is stored as an empty string, so the key exists afterwards.
__declspec(dllexport) void obs_data_set_string(obs_data_t *data, const char *name, const char *val)
{
  if (data && name)
    data->values[name] = val ? val : "";
}

__declspec(dllexport) void obs_data_set_int(obs_data_t *data, const char *name, long long val)
{
  if (data && name)
    data->values[name] = val;
}

__declspec(dllexport) void obs_data_set_bool(obs_data_t *data, const char *name, bool val)
{
  if (data && name)
    data->values[name] = val;
}

// Arrays: libobs hands out a new reference from obs_data_get_array (null when the key holds no
// array) and keeps its own copy in obs_data_set_array.
__declspec(dllexport) obs_data_array_t *obs_data_get_array(obs_data_t *data, const char *name)
{
  if (!data || !name)
    return nullptr;
  auto it = data->values.find(name);
  if (it == data->values.end() || !it->is_array())
    return nullptr;
  obs_data_array *array = new obs_data_array;
  // The caller gets its own copy, so pushing to it doesn't change the settings until
  // `obs_data_set_array` stores it back.
  array->items = *it;
  return array;
}

__declspec(dllexport) void obs_data_set_array(obs_data_t *data, const char *name, obs_data_array_t *array)
{
  // A null array stores an empty one, which replaces whatever the key held.
  if (data && name)
    data->values[name] = array ? array->items : nlohmann::ordered_json::array();
}

// Items are copies here (libobs hands out references): the plug-in fills an object before it
// pushes it and only reads the items it gets.
__declspec(dllexport) obs_data_array_t *obs_data_array_create()
{
  return new obs_data_array;
}

__declspec(dllexport) size_t obs_data_array_count(obs_data_array_t *array)
{
  return array ? array->items.size() : 0;
}

// Returns a new object that the caller must release, or null for an index past the end or an
// element that isn't an object.
__declspec(dllexport) obs_data_t *obs_data_array_item(obs_data_array_t *array, size_t idx)
{
  if (!array || idx >= array->items.size() || !array->items[idx].is_object())
    return nullptr;
  obs_data *item = new obs_data;
  item->values = array->items[idx];
  return item;
}

__declspec(dllexport) size_t obs_data_array_push_back(obs_data_array_t *array, obs_data_t *obj)
{
  if (!array || !obj)
    return 0;
  array->items.push_back(obj->values);
  // The index of the new item: the first push returns 0, the second 1. Null arguments also give 0.
  return array->items.size() - 1;
}

__declspec(dllexport) void obs_data_array_release(obs_data_array_t *array)
{
  if (array && --array->refs == 0)
    delete array;
}

__declspec(dllexport) const char *obs_data_get_json(obs_data_t *data)
{
  if (!data)
    return nullptr;
  // An indent of -1 writes everything on one line. The text shares `string_result` with
  // `obs_data_get_string`, so either call invalidates the other's pointer.
  data->string_result = data->values.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::ignore);
  return data->string_result.c_str();
}

// Writes the complete text beside the target and swaps it in last, so a failed write leaves the
// existing file as it was.
__declspec(dllexport) bool obs_data_save_json_safe(obs_data_t *data, const char *file, const char *temp_ext,
                                                   const char *backup_ext)
{
  if (!data || !file || !temp_ext || !*temp_ext)
    return false;
  // Bytes that are not UTF-8 are left out instead of failing the whole save.
  std::string text = data->values.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::ignore);
  std::wstring target = host::widen(file);
  // The extensions come without a dot: "a.json" with "tmp" becomes "a.json.tmp". Staying in the
  // target's folder keeps the final move a rename on one volume.
  std::wstring temp = target + L"." + host::widen(temp_ext);
  if (!write_file(temp, text)) {
    // Removes a partly written file, so that a failed save leaves no remnant.
    DeleteFileW(temp.c_str());
    return false;
  }
  if (backup_ext && *backup_ext) {
    std::wstring backup = target + L"." + host::widen(backup_ext);
    // Copies the old contents, so it must precede the move. The result is ignored because a first
    // save has no target to copy; FALSE lets it overwrite an older backup.
    CopyFileW(target.c_str(), backup.c_str(), FALSE);
  }
  // Replaces the target in one step, and write-through delays the return until the move has
  // reached the disk.
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

} // extern "C"
