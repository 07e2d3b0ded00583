#pragma once
// Typed look-ups in a parsed web-API reply (yajl's tree), one key at a time.
//
// A look-up finds nothing when the key is missing or when its value has another JSON type
// than the one asked for: a number where a text is asked for, false or "true" where the
// literal true is asked for. Every function takes a null parent and then finds nothing, so
// parsers can chain look-ups without checking each step. Nothing here throws or logs.
#include <yajl/yajl_tree.h>

#include <cstdint>
#include <string>

namespace qvACC {
namespace reply {

// The object, array or number under the key, or null.
const yajl_val_s* object(const yajl_val_s* parent, const char* key);
const yajl_val_s* array(const yajl_val_s* parent, const char* key);
const yajl_val_s* number(const yajl_val_s* parent, const char* key);
// The object under the key when it has at least one member, else null.
const yajl_val_s* nonEmptyObject(const yajl_val_s* parent, const char* key);

// Stores the text under the key into out and returns true; false (out untouched) otherwise.
bool text(const yajl_val_s* parent, const char* key, std::string& out);
// The text under the key, or empty text.
std::string textOr(const yajl_val_s* parent, const char* key);
// Stores the number under the key as a signed 64-bit integer: an integral number as it is,
// any other number cut towards zero when it fits, else 0.
bool integer(const yajl_val_s* parent, const char* key, int64_t& out);
bool real(const yajl_val_s* parent, const char* key, double& out);
// True only when the key holds the JSON literal true.
bool isTrue(const yajl_val_s* parent, const char* key);

// The element count of an array value, and one element (null past the end).
size_t length(const yajl_val_s* array);
const yajl_val_s* element(const yajl_val_s* array, size_t index);
// A member count of an object value (0 for null).
size_t members(const yajl_val_s* object);

}  // namespace reply
}  // namespace qvACC
