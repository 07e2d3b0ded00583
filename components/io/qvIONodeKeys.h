#pragma once
// The keys of the document tree that every serialized object travels in. A document is a
// property tree written by the INFO writer with no indentation:
//
//     msg <registered type name>       one message node per top-level object
//     {
//     "" <reference id>                first child: the object's id in this document
//     sub                              the object node: what the type's write produced
//     {
//     "" <value>                       value nodes have the empty key
//     sub { ... }                      member objects: object nodes without name or id
//     ext { ... }                      fields added by a later version of the type
//     }
//     }
//
// These texts are part of the format that the client, the service and the saved account file
// share; changing one breaks every stored and exchanged document.
namespace qvIO {

constexpr const char kExtensionKey[] = "ext";  // an extension inside an object node
constexpr const char kMessageKey[] = "msg";    // one top-level object, its type name as data
constexpr const char kObjectKey[] = "sub";     // the content of an object or member object

}  // namespace qvIO
