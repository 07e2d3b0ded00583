#pragma once
// The serialization framework's types a serializable class names in its declaration (its
// reading constructor, read and write), declared for headers that need no more of them.
namespace qvIO {
class ReadInterface;
class ReadContext;
class WriteContext;
}  // namespace qvIO
