#pragma once
// Boost.Asio's io_context, declared for headers that only take one by reference (their users
// include <boost/asio/io_context.hpp> where they run it).
namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost
