#pragma once
// The contexts of the document format: a boost property tree written by the INFO writer
// (indent blank, count 0) and read by the INFO reader, with the node rules of qvIONodeKeys.h.
#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>

namespace qvIO {

// Deepest nesting of braces a document may have. Our deepest type (the account list) needs
// seven levels; the bound keeps a peer's document from nesting the tree so deep that freeing
// it would exhaust the stack.
constexpr std::size_t kMaxDocumentDepth = 64;

std::unique_ptr<WriteContext> makePropertyTreeWriteContext(std::ostream& output);
std::unique_ptr<ReadContext> makePropertyTreeReadContext(std::istream& input);

}  // namespace qvIO
