/*
 * Looks up the reply's "data" member as an object, and for a null tree, a missing or non-object
 * member or an empty object logs one ERROR on the caller's logger and returns null.
 */
#include "qvAPIReplyData.h"

#include "qvCORLog.h"

namespace qvAPI {

yajl_val replyData(const JSONTree& reply, const char* logger) {
    const char* path[] = {"data", nullptr};
    const yajl_val data = reply ? yajl_tree_get(reply.get(), path, yajl_t_object) : nullptr;
    if (data == nullptr || data->u.object.len == 0) {
        QV_LOG_ERROR(logger, "Invalid response. Data object could not be found or is empty.");
        return nullptr;
    }
    return data;
}

}  // namespace qvAPI
