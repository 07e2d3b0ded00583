/*
 * Implements the typed look-ups over yajl's parsed tree. Every keyed look-up goes through find,
 * which rejects a null or non-object parent and asks yajl_tree_get for a one-key path of the
 * wanted type. The array and object helpers read yajl's length fields directly.
 */
#include "qvACCReplyJSON.h"

#include <cmath>

namespace qvACC {
namespace reply {

namespace {

const yajl_val_s* find(const yajl_val_s* parent, const char* key, yajl_type type) {
    if (parent == nullptr || !YAJL_IS_OBJECT(parent)) return nullptr;
    // yajl_tree_get takes a null-terminated key path. One key means only the parent's direct
    // members are searched.
    const char* path[] = {key, nullptr};
    // The cast is needed because yajl_tree_get takes a mutable value.
    return yajl_tree_get(const_cast<yajl_val>(parent), path, type);
}

}  // namespace

const yajl_val_s* object(const yajl_val_s* parent, const char* key) { return find(parent, key, yajl_t_object); }
const yajl_val_s* array(const yajl_val_s* parent, const char* key) { return find(parent, key, yajl_t_array); }
const yajl_val_s* number(const yajl_val_s* parent, const char* key) { return find(parent, key, yajl_t_number); }

const yajl_val_s* nonEmptyObject(const yajl_val_s* parent, const char* key) {
    const yajl_val_s* value = object(parent, key);
    return members(value) > 0 ? value : nullptr;
}

bool text(const yajl_val_s* parent, const char* key, std::string& out) {
    const yajl_val_s* value = find(parent, key, yajl_t_string);
    if (value == nullptr) return false;
    out = YAJL_GET_STRING(value);
    return true;
}

std::string textOr(const yajl_val_s* parent, const char* key) {
    std::string out;
    text(parent, key, out);
    return out;
}

bool integer(const yajl_val_s* parent, const char* key, int64_t& out) {
    const yajl_val_s* value = number(parent, key);
    if (value == nullptr) return false;
    if (YAJL_IS_INTEGER(value)) {
        out = YAJL_GET_INTEGER(value);
    } else if (YAJL_IS_DOUBLE(value) && std::isfinite(value->u.number.d) && std::fabs(value->u.number.d) < 9.2e18) {
        out = static_cast<int64_t>(value->u.number.d);
    } else {
        // A number that fits neither branch still reports true, with 0 stored; 1e30 gives 0.
        out = 0;
    }
    return true;
}

bool real(const yajl_val_s* parent, const char* key, double& out) {
    const yajl_val_s* value = number(parent, key);
    if (value == nullptr || !YAJL_IS_DOUBLE(value)) return false;
    out = YAJL_GET_DOUBLE(value);
    return true;
}

// Asking for yajl_t_true means false, "true" and 1 all give false.
bool isTrue(const yajl_val_s* parent, const char* key) { return find(parent, key, yajl_t_true) != nullptr; }

size_t length(const yajl_val_s* value) { return value != nullptr && YAJL_IS_ARRAY(value) ? value->u.array.len : 0; }

const yajl_val_s* element(const yajl_val_s* value, size_t index) {
    // length is 0 for null or non-arrays, so this check also covers them.
    return index < length(value) ? value->u.array.values[index] : nullptr;
}

size_t members(const yajl_val_s* value) {
    return value != nullptr && YAJL_IS_OBJECT(value) ? value->u.object.len : 0;
}

}  // namespace reply
}  // namespace qvACC
